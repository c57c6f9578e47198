#include "shortcuts/ShortcutText.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include "platform/sim/SimDesktop.h"
#include "shortcuts/CarbonKeyEvent.h"
#include "shortcuts/ShortcutWordsTranslator.h"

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

constexpr std::uint64_t kShift = 0x20000, kControl = 0x40000, kOption = 0x80000,
                        kCommand = 0x100000;

struct WordCase {
  std::uint64_t key, flags;
  const char* text;
};

// Modifier words in the order Ctrl, Alt, Shift, Super, then the key's name as Qt names the
// key a Linux keyboard delivers, or what it types on the layout.
const WordCase kWordCases[] = {
    {18, kOption, "Alt+1"},
    {123, kControl | kOption, "Ctrl+Alt+Left"},
    {122, kShift | kControl | kOption | kCommand, "Ctrl+Alt+Shift+Super+F1"},
    {49, kCommand, "Super+Space"},
    {124, kCommand | kShift, "Shift+Super+Right"},
    {125, 0, "Down"},
    {126, kControl, "Ctrl+Up"},
    {36, kControl, "Ctrl+Return"},
    {48, kOption, "Alt+Tab"},
    {53, 0, "Esc"},
    {51, kControl, "Ctrl+Backspace"},  // the key a Mac calls Delete
    {117, kControl, "Ctrl+Del"},       // Forward Delete
    {114, 0, "Ins"},                   // Help sits where the PC's Insert is
    {115, 0, "Home"},
    {119, 0, "End"},
    {116, kOption, "Alt+PgUp"},
    {121, kOption, "Alt+PgDown"},
    {105, 0, "F13"},
    {90, kShift, "Shift+F20"},
    {83, kControl, "Ctrl+Num+1"},  // keypad keys
    {67, 0, "Num+*"},
    {76, 0, "Num+Enter"},
    {71, 0, "NumLock"},  // keypad Clear sits where the PC's NumLock is
    {110, 0, "Menu"},
    {0, kShift, "Shift+A"},  // layout translation, upper-cased
    {27, kControl, "Ctrl+-"},
    {10, 0, "<"},
    {63, kControl | kOption, "Ctrl+Alt"},  // a key that types nothing: the words alone
    {0x10000 + 12, 0, "Q"},                // beyond 16 bits: the low 16 bits are translated
    {0, 0x10000 | 0x800000 | 0xFF, "A"},   // other bits add no word
};

TEST(ShortcutText, WordTextOfKeysAndModifiers) {
  platform::sim::SimDesktop desk;
  for (const WordCase& c : kWordCases) {
    EXPECT_EQ(ShortcutText::wordText(c.key, c.flags), QString::fromUtf8(c.text)) << c.key;
    // The display text, with the user default unset.
    EXPECT_EQ(ShortcutText::displayText(c.key, c.flags), QString::fromUtf8(c.text)) << c.key;
  }
  EXPECT_EQ(CarbonKeyEvent::carbonEventWithKeyCode(123, kControl | kOption)->displayText(),
            "Ctrl+Alt+Left");
  EXPECT_EQ(ShortcutText::displayModifiers(kCommand | kControl), "Ctrl+Super+");
}

// What the menu shows and answers: the key sequence carries the same key and modifiers, and
// Qt's native text for it reads as the word text wherever Qt's order is ours (Qt puts the
// Super key first).
TEST(ShortcutText, KeySequenceMatchesTheWords) {
  platform::sim::SimDesktop desk;
  for (const WordCase& c : kWordCases) {
    const QKeySequence sequence = ShortcutText::keySequence(c.key, c.flags);
    if (c.key == 63) {
      EXPECT_TRUE(sequence.isEmpty());
      continue;
    }
    ASSERT_EQ(sequence.count(), 1) << c.key;
    if (c.flags & kCommand) continue;
    EXPECT_EQ(sequence.toString(QKeySequence::NativeText), QString::fromUtf8(c.text)) << c.key;
  }
  EXPECT_EQ(ShortcutText::keySequence(124, kCommand | kShift),
            QKeySequence(Qt::MetaModifier | Qt::ShiftModifier | Qt::Key_Right));
  EXPECT_EQ(ShortcutText::keySequence(83, kControl),
            QKeySequence(Qt::ControlModifier | Qt::KeypadModifier | Qt::Key_1));
  EXPECT_EQ(ShortcutText::keySequence(0, kOption), QKeySequence(Qt::AltModifier | Qt::Key_A));
}

// "ShortcutSymbols" switches every display text to the glyph text; the glyph text itself
// does not depend on it.
TEST(ShortcutText, ShortcutSymbolsSwitchesTheDisplayToGlyphs) {
  platform::sim::SimDesktop desk;
  EXPECT_FALSE(ShortcutText::showsSymbols());
  ShortcutText::setShowsSymbols(true);
  EXPECT_TRUE(ShortcutText::showsSymbols());
  for (const WordCase& c : kWordCases) {
    EXPECT_EQ(ShortcutText::displayText(c.key, c.flags), ShortcutText::fromKeyCode(c.key, c.flags))
        << c.key;
  }
  EXPECT_EQ(ShortcutText::displayText(18, kOption), u(0x2325) + "1");
  EXPECT_EQ(ShortcutText::displayModifiers(kCommand | kControl), u(0x2303) + u(0x2318));
  EXPECT_EQ(CarbonKeyEvent::carbonEventWithKeyCode(123, kShift)->displayText(),
            u(0x21E7) + u(0x2190));
  ShortcutText::setShowsSymbols(false);
  EXPECT_EQ(ShortcutText::displayText(18, kOption), "Alt+1");
  EXPECT_EQ(ShortcutText::fromKeyCode(18, kOption), u(0x2325) + "1");
}

// Installed, Qt's own key-sequence text says Super for the Meta modifier and leaves the
// rest alone; removed, Qt's word comes back.
TEST(ShortcutWordsTranslator, QtSaysSuper) {
  const QKeySequence sequence(Qt::MetaModifier | Qt::ControlModifier | Qt::Key_K);
  {
    ShortcutWordsTranslator words;
    ASSERT_TRUE(QCoreApplication::installTranslator(&words));
    EXPECT_EQ(sequence.toString(QKeySequence::NativeText), "Super+Ctrl+K");
    EXPECT_EQ(QCoreApplication::translate("QShortcut", "Ctrl"), "Ctrl");
    EXPECT_EQ(QCoreApplication::translate("Other", "Meta"), "Meta");
    QCoreApplication::removeTranslator(&words);
  }
  EXPECT_EQ(sequence.toString(QKeySequence::NativeText), "Meta+Ctrl+K");
}

}  // namespace
