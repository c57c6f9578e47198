#include "system/TerminalText.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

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
      {QStringLiteral("\x1b[31mred\x1b]0;owned\x07"),
       QStringLiteral("\\x1b[31mred\\x1b]0;owned\\x07")},
      {QString(QChar(0)) + QStringLiteral("x\x7f"), QStringLiteral("\\x00x\\x7f")},
      // C1 controls: U+009B is a control sequence introducer on some terminals.
      {QStringLiteral(u"\u009b2J\u0085"), QStringLiteral("\\x9b2J\\x85")},
      // A right-to-left override would show "exe.txt" for "txt.exe".
      {QStringLiteral(u"name\u202Etxt.exe"), QStringLiteral("name\\u202etxt.exe")},
      {QStringLiteral(u"\u2066a\u2069\u200F\u2028"),
       QStringLiteral("\\u2066a\\u2069\\u200f\\u2028")},
      // Backslashes are doubled, so an escape in the text cannot pass for one of ours.
      {QStringLiteral("C:\\x1b"), QStringLiteral("C:\\\\x1b")},
      // Half a surrogate pair, as a malformed property can give.
      {QStringLiteral("a") + QChar(0xD83E) + QStringLiteral("b"), QStringLiteral("a\\ud83eb")},
      {QString(QChar(0xDC00)), QStringLiteral("\\udc00")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TerminalText::escaped(c.text), c.escaped) << c.text.toStdString();
  }
}

TEST(TerminalText, NamesThatCouldDriveTheTerminalAreShownEscaped) {
  struct Case {
    QString in;
    QString shown;
  } cases[] = {
      {"Left half", "Left half"},
      {QString::fromUtf8("Überall ✓ ⌥1 日本"), QString::fromUtf8("Überall ✓ ⌥1 日本")},
      {QString::fromUtf8("\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB"),  // emoji with joiner
       QString::fromUtf8("\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB")},
      {"a\x1b]0;title\x07z", "a\\x1b]0;title\\x07z"},
      {"a\x1b[2J", "a\\x1b[2J"},
      {"line\rforged\nnext\ttab", "line\\rforged\\nnext\\ttab"},
      {QString("nul") + QChar(0) + "end", "nul\\x00end"},
      {"del\x7f", "del\\x7f"},
      {QString(QChar(0x9b)) + "31m", "\\x9b31m"},  // the one-character CSI
      {QString("a") + QChar(0x2028) + "b" + QChar(0x2029), "a\\u2028b\\u2029"},
      {QString("x") + QChar(0x202e) + "txt.exe", "x\\u202etxt.exe"},
      {QString(QChar(0x2066)) + QChar(0x200f) + QChar(0x061c), "\\u2066\\u200f\\u061c"},
      {QString(QChar(0xd800)) + "lone", "\\ud800lone"},
      {"back\\slash \\x1b", "back\\\\slash \\\\x1b"},  // an escape is never the text itself
  };
  for (const Case& c : cases)
    EXPECT_EQ(TerminalText::escaped(c.in), c.shown) << c.shown.toStdString();
}

// JSON escapes controls below U+0020 itself; what it leaves raw but a terminal may act on
// is escaped too, and the text still reads back as the same value.
TEST(TerminalText, JsonKeepsItsValueWithoutRawTerminalControls) {
  const QString name = QString("a") + QChar(0x9b) + "b" + QChar(0x2028) + QChar(0x202e) +
                       QChar(0x7f) + QString::fromUtf8(" ✓\x1b\n");
  QJsonObject o;
  o.insert("name", name);
  const QString json =
      TerminalText::visibleJson(QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)));
  EXPECT_EQ(json, QString::fromUtf8(R"({"name":"a\u009bb\u2028\u202e\u007f ✓\u001b\n"})"));
  EXPECT_EQ(QJsonDocument::fromJson(json.toUtf8()).object().value("name").toString(), name);
}

}  // namespace
