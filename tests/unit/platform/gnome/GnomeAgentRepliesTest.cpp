#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "platform/HotKeyModifiers.h"
#include "platform/gnome/GnomeAccelerator.h"
#include "platform/gnome/GnomeDisplays.h"
#include "platform/gnome/GnomeKeyboardLayout.h"
#include "platform/gnome/GnomeWindows.h"

namespace {

using platform::DisplayRecord;
using platform::KeyCombination;
using platform::gnome::GnomeAccelerator;
using platform::gnome::GnomeDisplays;
using platform::gnome::GnomeWindows;

QJsonValue json(const char* text) {
  return QJsonDocument::fromJson(QByteArray("[") + text + "]").array().first();
}

// A combination as the shell's accelerator: the key by its place (hardware code), so the
// same shortcut on any layout; a key the keyboard lacks is no accelerator.
TEST(GnomeAccelerator, NamesTheKeyByItsHardwareCode) {
  using namespace platform;
  struct Case {
    KeyCombination combination;
    std::optional<QString> accelerator;
  };
  const Case cases[] = {
      {{18, kHotKeyOption}, QStringLiteral("<Alt>0x0a")},                            // 1
      {{45, kHotKeyControl | kHotKeyOption}, QStringLiteral("<Control><Alt>0x39")},  // N
      {{0, kHotKeyCmd | kHotKeyShift}, QStringLiteral("<Shift><Super>0x26")},        // A
      {{123, 0}, QStringLiteral("0x71")},                                            // Left
      {{0xffff, kHotKeyOption}, std::nullopt},
      {{0x10000, kHotKeyOption}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.combination.keyCode);
    EXPECT_EQ(GnomeAccelerator::fromCombination(c.combination), c.accelerator);
  }
}

// The shell's modifier mask (Clutter's bits) as modifier flags: Alt is Option, Super (or
// Mod4) is Command; buttons and other bits are no modifier.
TEST(GnomeKeyboardLayout, ModifierFlagsFromTheShellsMask) {
  using namespace platform;
  using platform::gnome::GnomeKeyboardLayout;
  struct Case {
    std::uint32_t mask;
    std::uint64_t flags;
  };
  const Case cases[] = {
      {0, 0},
      {1u << 3, kModifierOption},
      {(1u << 2) | (1u << 3), kModifierControl | kModifierOption},
      {1u << 0, kModifierShift},
      {1u << 1, kModifierCapsLock},
      {1u << 26, kModifierCommand},
      {1u << 6, kModifierCommand},
      {(1u << 8) | (1u << 4), 0},  // button 1, Mod2 (NumLock)
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mask);
    EXPECT_EQ(GnomeKeyboardLayout::flagsFromShellMask(c.mask), c.flags);
  }
}

// The agent's monitor list: bounds, work area, pixels at the scale, the primary one; a
// list with a broken monitor is no list (the toolkit's screens stand in then).
TEST(GnomeDisplays, RecordsFromTheAgentsMonitorList) {
  const auto records = GnomeDisplays::recordsOf(json(R"([
    {"index":0,"x":0,"y":0,"width":1920,"height":1080,"scale":1,"primary":true,
     "work":{"x":0,"y":32,"width":1920,"height":1048}},
    {"index":1,"x":1920,"y":0,"width":1280,"height":1024,"scale":2,"primary":false,
     "work":{"x":1920,"y":0,"width":1280,"height":1024}}])"));
  ASSERT_TRUE(records);
  ASSERT_EQ(records->size(), 2u);
  const DisplayRecord& first = (*records)[0];
  EXPECT_EQ(first.id, 1u);
  EXPECT_EQ(first.bounds, Rect(0, 0, 1920, 1080));
  EXPECT_EQ(first.usableArea, Rect(0, 32, 1920, 1048));
  EXPECT_TRUE(first.main);
  const DisplayRecord& second = (*records)[1];
  EXPECT_EQ(second.id, 2u);
  EXPECT_EQ(second.pixelsWide, 2560u);
  EXPECT_EQ(second.pixelsHigh, 2048u);
  EXPECT_FALSE(second.main);

  for (const char* broken : {"null", "{}", R"([{"x":0,"y":0,"width":0,"height":10}])",
                             R"([{"x":0,"y":0}])", R"([{"x":"0","y":0,"width":10,"height":10}])"}) {
    SCOPED_TRACE(broken);
    EXPECT_EQ(GnomeDisplays::recordsOf(json(broken)), std::nullopt);
  }
  QJsonArray many;
  for (int i = 0; i < 49; ++i)
    many.append(QJsonObject{{"x", i * 10}, {"y", 0}, {"width", 10}, {"height", 10}});
  EXPECT_EQ(GnomeDisplays::recordsOf(many), std::nullopt);
}

// The application of a window: the desktop-entry id the shell matched, else the window's
// class; the name falls back the same way; a process id out of range is none.
TEST(GnomeWindows, ApplicationOfAWindow) {
  struct Case {
    const char* window;
    const char* identity;
    const char* name;
    std::int32_t pid;
  };
  const Case cases[] = {
      {R"({"appId":"org.gnome.TextEditor","wmClass":"gnome-text-editor","appName":"Text Editor","pid":42})",
       "org.gnome.TextEditor", "Text Editor", 42},
      {R"({"appId":"","wmClass":"xterm","appName":"","pid":7})", "xterm", "xterm", 7},
      {R"({"appId":"","wmClass":"x","appName":"X","pid":-1})", "x", "X", -1},
      {R"({"wmClass":"x","pid":4294967296})", "x", "x", -1},
      {R"({})", "", "", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.window);
    const platform::FrontApplication app = GnomeWindows::applicationOf(json(c.window).toObject());
    EXPECT_EQ(app.identity, QString::fromUtf8(c.identity));
    EXPECT_EQ(app.name, QString::fromUtf8(c.name));
    EXPECT_EQ(app.processIdentifier, c.pid);
  }
  EXPECT_EQ(GnomeWindows::rectOf(json(R"({"x":-5,"y":32,"width":800,"height":600})")),
            Rect(-5, 32, 800, 600));
  EXPECT_EQ(GnomeWindows::rectOf(json(R"({"x":0,"y":0,"width":-1,"height":5})")), std::nullopt);
  EXPECT_EQ(GnomeWindows::rectOf(json("null")), std::nullopt);
}

}  // namespace
