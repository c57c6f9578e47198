/*
 * Checks the helpers of the setup command by calling them directly, with no settings tool or
 * desktop shell involved. Text goes in and a parsed value comes out: the list of enabled
 * extensions, the shell's major version, the form of the extension that suits it. The search for
 * the extension's files runs against a folder tree built in a temporary directory.
 */
#include "cli/SetupCommand.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

// The enabled-extensions setting as gsettings prints it, and back: a list the command
// cannot read is never written over.
TEST(SetupCommand, ReadsAndWritesTheSettingsListText) {
  struct Case {
    const char* text;
    // No value means the text could not be read, which is different from an empty list: "[]" gives
    // an empty list, while "" and "['a',]" give no value.
    std::optional<QStringList> list;
  };
  const Case cases[] = {
      {"@as []", QStringList{}},
      {"[]", QStringList{}},
      {"['a@b.org']", QStringList{"a@b.org"}},
      {"['a@b.org', 'paneward@paneward.org']", QStringList{"a@b.org", "paneward@paneward.org"}},
      {R"(["it's", 'back\\slash', 'q\'uote'])", QStringList{"it's", "back\\slash", "q'uote"}},
      {"  [ 'x' ,'y' ]  ", QStringList{"x", "y"}},
      {"['unclosed]", std::nullopt},
      {"['a' 'b']", std::nullopt},
      {"['a',]", std::nullopt},
      {"[a]", std::nullopt},
      {"'a'", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    // Puts the input text into the failure message, since the cases share one assertion.
    SCOPED_TRACE(c.text);
    EXPECT_EQ(SetupCommand::parseStringList(QString::fromUtf8(c.text)), c.list);
  }
  // An apostrophe and a backslash are the characters that quoting could damage, so the round trip
  // must return them unchanged.
  const QStringList odd{"it's", "back\\slash", "plain@x.org"};
  EXPECT_EQ(SetupCommand::parseStringList(SetupCommand::formatStringList(odd)), odd);
  EXPECT_EQ(SetupCommand::formatStringList({}), QStringLiteral("[]"));
}

TEST(SetupCommand, PicksTheExtensionFormByTheShellVersion) {
  EXPECT_EQ(SetupCommand::shellMajorVersion(QStringLiteral("GNOME Shell 43.9")), 43);
  // The version is cut at the first dot, and a trailing newline, as a command prints it, does no
  // harm.
  EXPECT_EQ(SetupCommand::shellMajorVersion(QStringLiteral("GNOME Shell 48.7\n")), 48);
  EXPECT_EQ(SetupCommand::shellMajorVersion(QStringLiteral("GNOME Shell 50.alpha")), 50);
  EXPECT_EQ(SetupCommand::shellMajorVersion(QStringLiteral("command not found")), std::nullopt);
  EXPECT_EQ(SetupCommand::formFor(43), QStringLiteral("legacy"));
  // 44 and 45 are the two sides of the switch: 44 still gets "legacy", 45 is the first to get
  // "modules".
  EXPECT_EQ(SetupCommand::formFor(44), QStringLiteral("legacy"));
  EXPECT_EQ(SetupCommand::formFor(45), QStringLiteral("modules"));
  EXPECT_EQ(SetupCommand::formFor(48), QStringLiteral("modules"));
}

// The extension is found beside a binary in the build tree and below one installed in a
// prefix's bin/, and nowhere else.
TEST(SetupCommand, FindsTheExtensionInTheBuildTreeAndTheInstalledTree) {
  QTemporaryDir root;
  ASSERT_TRUE(root.isValid());
  // Makes the folders and an empty metadata.json. Just the legacy form is placed, so the search
  // has to succeed with that one alone.
  const auto place = [&](const QString& share) {
    const QString folder = root.path() + share + QStringLiteral("/legacy/paneward@paneward.org");
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile metadata(folder + QStringLiteral("/metadata.json"));
    ASSERT_TRUE(metadata.open(QIODevice::WriteOnly));
  };
  QDir().mkpath(root.path() + QStringLiteral("/build"));
  QDir().mkpath(root.path() + QStringLiteral("/usr/bin"));
  // The folder exists but holds no extension yet, so the result is empty. This must run before the
  // files are placed.
  EXPECT_EQ(SetupCommand::extensionSource(root.path() + QStringLiteral("/build")), QString());
  place(QStringLiteral("/build/share/paneward/gnome-shell"));
  place(QStringLiteral("/usr/share/paneward/gnome-shell"));
  EXPECT_EQ(SetupCommand::extensionSource(root.path() + QStringLiteral("/build")),
            root.path() + QStringLiteral("/build/share/paneward/gnome-shell"));
  // From /usr/bin the search goes up one level and into share, whereas from /build it looks in the
  // folder's own share.
  EXPECT_EQ(SetupCommand::extensionSource(root.path() + QStringLiteral("/usr/bin")),
            root.path() + QStringLiteral("/usr/share/paneward/gnome-shell"));
}

}  // namespace
