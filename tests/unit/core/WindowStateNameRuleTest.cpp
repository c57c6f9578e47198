/*
 * Checks the rule that keeps window state names printable and bounded, first on the rule's own
 * functions and then on a name that travels through an archive. A table of inputs drives the
 * cleaning tests, and each entry runs as a test of its own. Plain tests then cover the blank
 * placeholder and the byte limit. The last test archives a state with an unruly name, reads it
 * back and compares the name and two other fields.
 */
#include "core/WindowStateNameRule.h"

#include <gtest/gtest.h>

#include "archive/KeyedArchiver.h"
#include "archive/KeyedUnarchiver.h"
#include "core/WindowState.h"

namespace {

// Inputs are built from this limit, as kMax - 1 or kMax + 10 letters, so the edge cases move with
// it when it changes.
constexpr int kMax = WindowStateNameRule::kMaxBytes;

struct Kept {
  // Also becomes part of the test's name, so it must be unique and hold only letters and digits.
  const char* name;
  QString in;
  QString out;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Kept.
void PrintTo(const Kept& k, std::ostream* os) { *os << k.name; }

class NameRuleKeeps : public ::testing::TestWithParam<Kept> {};

TEST_P(NameRuleKeeps, Sanitized) {
  const QString kept = WindowStateNameRule::sanitized(GetParam().in);
  EXPECT_EQ(kept, GetParam().out) << kept.toStdString();
  // Checked apart from the expected text, so a table entry that is itself too long fails as well.
  EXPECT_LE(kept.toUtf8().size(), kMax);
}

const QString kEmoji = QStringLiteral("\U0001F468\u200D\U0001F4BB");  // joined: one picture
const QString kHebrew = QStringLiteral("\u05D7\u05DC\u05D5\u05DF");
const QString kArabic = QStringLiteral("\u0646\u0627\u0641\u0630\u0629");

// Only the escape character of a terminal sequence goes, so "[31m" stays as text. Each break
// becomes its own space, which is why \r\n gives two. For the cuts, kMax - 2 letters leave two
// bytes: "e" with its accent needs 1 + 2 = 3, so both go, although the "e" alone would fit.
INSTANTIATE_TEST_SUITE_P(
    Cases, NameRuleKeeps,
    ::testing::Values(
        Kept{"NullStaysNull", QString(), QString()},
        Kept{"Override", QStringLiteral("\u202Eevil\u202C"), QStringLiteral("evil")},
        Kept{"EmbeddingsAndIsolates",
             QStringLiteral("\u202Aa\u202Bb\u202Dc\u2066d\u2067e\u2068f\u2069"),
             QStringLiteral("abcdef")},
        Kept{"Marks", QStringLiteral("\u200Ea\u200Fb\u061Cc"), QStringLiteral("abc")},
        Kept{"ControlsGo", QStringLiteral("a\x01\x1b[31mb\x7f\u0085\u009bc"),
             QStringLiteral("a[31mb c")},
        Kept{"BreaksBecomeSpaces", QStringLiteral("Left\thalf\nof\r\nit\u2028"),
             QStringLiteral("Left half of  it ")},
        Kept{"LoneSurrogate", QString(QChar(0xD800)) + QStringLiteral("x"), QStringLiteral("x")},
        Kept{"RightToLeftTextStays", kHebrew + QStringLiteral(" ") + kArabic,
             kHebrew + QStringLiteral(" ") + kArabic},
        Kept{"OtherScriptsStay", QStringLiteral("\u7A97\u53E3 \u00E9\u0301 ") + kEmoji,
             QStringLiteral("\u7A97\u53E3 \u00E9\u0301 ") + kEmoji},
        Kept{"SpacesAtTheEndsStay", QStringLiteral("  Mail  "), QStringLiteral("  Mail  ")},
        // Cut to the limit, never inside a character or a combining sequence.
        Kept{"AsciiCut", QString(kMax + 10, QLatin1Char('a')), QString(kMax, QLatin1Char('a'))},
        Kept{"TwoByteCharacterAtTheEnd",
             QString(kMax - 1, QLatin1Char('a')) + QStringLiteral("\u00E9"),
             QString(kMax - 1, QLatin1Char('a'))},
        Kept{"SurrogatePairAtTheEnd", QString(kMax - 2, QLatin1Char('a')) + kEmoji,
             QString(kMax - 2, QLatin1Char('a'))},
        Kept{"CombiningMarkAtTheEnd",
             QString(kMax - 2, QLatin1Char('a')) + QStringLiteral("e\u0301"),
             QString(kMax - 2, QLatin1Char('a'))},
        Kept{"ExactlyTheLimit", QString(kMax / 2, QChar(0xE9)), QString(kMax / 2, QChar(0xE9))}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(NameRule, BlankNamesShowThePlaceholder) {
  // A zero-width space and a no-break space show nothing either, so they count as blank.
  for (const QString& blank :
       {QString(), QStringLiteral(""), QStringLiteral(" \t "), QStringLiteral("\u200B\u00A0")}) {
    EXPECT_TRUE(WindowStateNameRule::isBlank(blank));
    EXPECT_EQ(WindowStateNameRule::displayName(blank), QStringLiteral("(no name)"));
  }
  EXPECT_FALSE(WindowStateNameRule::isBlank(QStringLiteral(" x ")));
  EXPECT_EQ(WindowStateNameRule::displayName(kHebrew), kHebrew);
}

TEST(NameRule, TheLimitIsInBytesOfUtf8) {
  EXPECT_TRUE(WindowStateNameRule::fitsLimit(QString(kMax, QLatin1Char('a'))));
  EXPECT_FALSE(WindowStateNameRule::fitsLimit(QString(kMax + 1, QLatin1Char('a'))));
  // Each U+00E9 is one QString unit but two bytes, so half the limit in characters already fills
  // it.
  EXPECT_TRUE(WindowStateNameRule::fitsLimit(QString(kMax / 2, QChar(0xE9))));
  EXPECT_FALSE(WindowStateNameRule::fitsLimit(QString(kMax / 2 + 1, QChar(0xE9))));
}

// A store file written elsewhere may hold any name: it loads kept to the rule, and the rest
// of the state loads as it was.
TEST(NameRule, ANameReadFromAnArchiveIsKeptToTheRule) {
  WindowState::registerArchiveClass();
  struct Case {
    QString archived;
    QString loaded;
  };
  for (const Case& c : {
           Case{QStringLiteral("\u202Eevil\u202C"), QStringLiteral("evil")},
           Case{QString(kMax, QLatin1Char('a')) + QStringLiteral("tail"),
                QString(kMax, QLatin1Char('a'))},
           Case{QStringLiteral("\x07"), QStringLiteral("")},
       }) {
    WindowStateRecord record;
    record.fields.windowStateName = c.archived;  // as a foreign writer put it
    record.fields.appName = QStringLiteral("Editor");
    record.fields.originalWindowRect = Rect(1, 2, 300, 400);
    const auto written = WindowState::windowStateWithRecord(record);
    QString error;
    const std::optional<ArchiveValue> back = KeyedUnarchiver::unarchiveObjectWithData(
        KeyedArchiver::archivedDataWithRootObject(ArchiveValue::object(written)), &error);
    // The value is dereferenced next, so a failed read has to end the test here, with the
    // remaining cases not run.
    ASSERT_TRUE(back) << error.toStdString();
    const auto state = std::dynamic_pointer_cast<const WindowState>(back->objectValue());
    // The cast gives null if the archive's root came back as another class.
    ASSERT_TRUE(state);
    EXPECT_EQ(state->windowStateName(), c.loaded);
    EXPECT_EQ(state->appName(), QStringLiteral("Editor"));
    EXPECT_EQ(state->originalWindowRect(), Rect(1, 2, 300, 400));
  }
}

}  // namespace
