#include "platform/kwin/KWinKeyGrabs.h"

#include <gtest/gtest.h>

#include <QKeySequence>

#include "platform/HotKeyModifiers.h"

namespace {

using namespace platform;
using platform::kwin::KWinKeyGrabs;

// A combination reaches the compositor's shortcut daemon as one toolkit key number, and the
// daemon names its action by that key's portable text: each modifier and the keypad flag
// must land on their own bit, or the daemon binds another combination than the one grabbed.
TEST(KWinKeyGrabs, CombinationsBecomeTheToolkitKeysTheDaemonBinds) {
  struct Case {
    KeyCombination combination;
    const char* text;
  };
  const Case cases[] = {
      {{18, kHotKeyOption}, "Alt+1"},
      {{45, kHotKeyControl | kHotKeyOption}, "Ctrl+Alt+N"},
      {{123, kHotKeyCmd | kHotKeyShift}, "Meta+Shift+Left"},
      {{122, 0}, "F1"},
      {{83, kHotKeyControl}, "Ctrl+Num+1"},
  };
  for (const Case& c : cases) {
    const std::optional<int> key = KWinKeyGrabs::qtKeyOf(c.combination);
    ASSERT_TRUE(key) << c.text;
    EXPECT_EQ(KWinKeyGrabs::actionName(*key), QString::fromLatin1(c.text));
    EXPECT_EQ(QKeySequence::fromString(QString::fromLatin1(c.text), QKeySequence::PortableText)[0]
                  .toCombined(),
              *key)
        << c.text;
  }
  // A virtual key code the table does not know cannot be bound at all.
  EXPECT_FALSE(KWinKeyGrabs::qtKeyOf({255, kHotKeyOption}));
}

}  // namespace
