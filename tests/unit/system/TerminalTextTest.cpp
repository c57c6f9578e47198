#include "system/TerminalText.h"

#include <gtest/gtest.h>

namespace {

struct Case {
  QString text;
  QString escaped;
};

TEST(TerminalText, ControlAndDirectionCharactersBecomeVisibleEscapes) {
  const Case cases[] = {
      {QStringLiteral("xterm"), QStringLiteral("xterm")},
      {QString(), QString()},
      // Text outside ASCII, including characters beyond the basic plane, stays as it is.
      {QStringLiteral(u"Café – 窓 🪟"), QStringLiteral(u"Café – 窓 🪟")},
      {QStringLiteral("a\nb\tc\rd"), QStringLiteral("a\\nb\\tc\\rd")},
      // A colour change and a title change of the terminal.
      {QStringLiteral("\x1b[31mred\x1b]0;owned\x07"), QStringLiteral("\\e[31mred\\e]0;owned\\x07")},
      {QString(QChar(0)) + QStringLiteral("x\x7f"), QStringLiteral("\\x00x\\x7F")},
      // C1 controls: U+009B is a control sequence introducer on some terminals.
      {QStringLiteral(u"\u009b2J\u0085"), QStringLiteral("\\u009B2J\\u0085")},
      // A right-to-left override would show "exe.txt" for "txt.exe".
      {QStringLiteral(u"name\u202Etxt.exe"), QStringLiteral("name\\u202Etxt.exe")},
      {QStringLiteral(u"\u2066a\u2069\u200F\u2028"),
       QStringLiteral("\\u2066a\\u2069\\u200F\\u2028")},
      // Backslashes are doubled, so an escape in the text cannot pass for one of ours.
      {QStringLiteral("C:\\x1b"), QStringLiteral("C:\\\\x1b")},
      // Half a surrogate pair, as a malformed property can give.
      {QStringLiteral("a") + QChar(0xD83E) + QStringLiteral("b"), QStringLiteral("a\\uD83Eb")},
      {QString(QChar(0xDC00)), QStringLiteral("\\uDC00")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TerminalText::escaped(c.text), c.escaped) << c.text.toStdString();
  }
}

}  // namespace
