#include "shortcuts/ShortcutText.h"

#include <gtest/gtest.h>

#include "platform/sim/SimDesktop.h"

namespace {

QString u(char16_t c) { return QString(QChar(c)); }

TEST(ShortcutText, EveryKeyOfTheTable) {
  platform::sim::SimDesktop desk;
  const std::pair<int, QString> table[] = {
      {36, u(0x21A9)},
      {48, u(0x21E5)},
      {49, "Space"},
      {51, u(0x232B)},
      {53, u(0x238B)},
      {64, "F17"},
      {71, u(0x2327)},
      {76, u(0x2305)},
      {79, "F18"},
      {80, "F19"},
      {90, "F20"},
      {96, "F5"},
      {97, "F6"},
      {98, "F7"},
      {99, "F3"},
      {100, "F8"},
      {101, "F9"},
      {103, "F11"},
      {105, "F13"},
      {106, "F16"},
      {107, "F14"},
      {109, "F10"},
      {111, "F12"},
      {113, "F15"},
      {114, QStringLiteral("?") + u(0x20DD)},
      {115, u(0x2196)},
      {116, u(0x21DE)},
      {117, u(0x2326)},
      {118, "F4"},
      {119, u(0x2198)},
      {120, "F2"},
      {121, u(0x21DF)},
      {122, "F1"},
      {123, u(0x2190)},
      {124, u(0x2192)},
      {125, u(0x2193)},
      {126, u(0x2191)},
  };
  for (const auto& [key, text] : table) {
    EXPECT_EQ(ShortcutText::fromKeyCode(key, 0), text) << key;
  }
  EXPECT_EQ(ShortcutText::fromKeyCode(114, 0).size(), 2);
}

TEST(ShortcutText, GlyphOrderAndLayoutFallback) {
  platform::sim::SimDesktop desk;
  const QString ctrl = u(0x2303), opt = u(0x2325), shift = u(0x21E7), cmd = u(0x2318);
  struct Case {
    std::uint64_t key, flags;
    QString text;
  };
  const Case cases[] = {
      {18, 0x80000, opt + "1"},
      {49, 0x100000, cmd + "Space"},
      {122, 0x1E0000, ctrl + opt + shift + cmd + "F1"},
      {53, 0, u(0x238B)},
      {0, 0, "A"},                 // layout translation, upper-cased
      {27, 0x20000, shift + "-"},  // punctuation as it is without Shift
      {10, 0, "<"},
      {63, 0x40000, ctrl},                  // a key that types nothing: the glyphs alone
      {0x10000 + 12, 0, "Q"},               // beyond 16 bits: the low 16 bits are translated
      {0, 0x10000 | 0x800000 | 0xFF, "A"},  // other bits add no glyph
  };
  for (const Case& c : cases) EXPECT_EQ(ShortcutText::fromKeyCode(c.key, c.flags), c.text) << c.key;
}

}  // namespace
