/*
 * Checks autostart entries as text: the folder and file name they get, the lines they hold, and
 * that the program can be read back from them. The fixture decodes the Exec line step by step with
 * DesktopEntryText, while programOfAgentFile gives the class's own reading. The round-trip tests
 * require both to return the path that went in.
 */
#include "platform/common/DesktopEntryLaunchAgents.h"

#include <gtest/gtest.h>

#include "platform/common/DesktopEntryText.h"
#include "platform/sim/SimUserFolders.h"

namespace {

using platform::DesktopEntryLaunchAgents;
using platform::DesktopEntryText;
using platform::LaunchAgent;

class DesktopEntryLaunchAgentsTest : public ::testing::Test {
 protected:
  // The Exec line of the entry for `agent`, and the entry's arguments as a reader splits it.
  QString execLine(const LaunchAgent& agent) {
    // Splitting at line breaks means that a raw newline in a path would cut the value short here
    // and fail the round trip.
    for (const QString& line : QString::fromUtf8(form.agentFileContent(agent)).split('\n')) {
      if (line.startsWith("Exec=")) return line.mid(5);
    }
    return {};
  }
  std::optional<QStringList> arguments(const LaunchAgent& agent) {
    // Decoding takes the layers off from the outside in: value escapes first, then quoting. For
    // /x/$HOME/p the line holds \\$HOME, unescapeValue leaves \$HOME and splitExec leaves $HOME.
    const auto words =
        DesktopEntryText::splitExec(DesktopEntryText::unescapeValue(execLine(agent)));
    // An Exec value that cannot be split gives nullopt, which stays distinct from an empty
    // argument list.
    if (!words) return std::nullopt;
    QStringList out;
    // Percents come last, word by word, so the written 50%% reads as 50%.
    for (const QString& word : *words) out << DesktopEntryText::literalPercents(word);
    return out;
  }

  platform::sim::SimUserFolders folders{"/home/u"};
  // Must stay below folders, which it is built from: members are initialized in the order they are
  // declared.
  DesktopEntryLaunchAgents form{folders, "Paneward", "org.paneward.Paneward"};
};

TEST_F(DesktopEntryLaunchAgentsTest, AnAutostartEntryInTheConfigFolder) {
  EXPECT_EQ(form.launchAgentsPath(), "/home/u/config/autostart");
  EXPECT_EQ(form.fileNameForLabel("org.paneward.Paneward.Agent"),
            "org.paneward.Paneward.Agent.desktop");
  EXPECT_EQ(form.agentFileContent({"org.paneward.Paneward.Agent", "/usr/bin/paneward", {}}),
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=Paneward\n"
            "Icon=org.paneward.Paneward\n"
            "Exec=\"/usr/bin/paneward\"\n"
            "X-GNOME-Autostart-enabled=true\n");
}

// Whatever the program's path holds, it stays one word and reads back exactly: no second
// argument, no field code, no line break that would end the key.
TEST_F(DesktopEntryLaunchAgentsTest, EveryPathRoundTripsAsOneWord) {
  // One backslash in a path becomes four on the line, because quoting doubles it and value
  // escaping doubles both again. A tab needs value escaping alone, so it shows as \t with a single
  // backslash. The empty path still makes one word, written as a pair of quotes.
  const struct {
    const char* path;
    const char* exec;  // the Exec value as written, when it is worth pinning down
  } cases[] = {
      {"/opt/paneward/bin/paneward", R"("/opt/paneward/bin/paneward")"},
      {"/home/a b/My Apps/paneward", R"("/home/a b/My Apps/paneward")"},
      {R"(/x/"quoted"/p)", R"("/x/\\"quoted\\"/p")"},
      {R"(/x/back\slash/p)", R"("/x/back\\\\slash/p")"},
      {"/x/$HOME/p", R"("/x/\\$HOME/p")"},
      {"/x/`id`/p", R"("/x/\\`id\\`/p")"},
      {"/x/100%/p", R"("/x/100%%/p")"},
      {"/x/%f %U %%/p", R"("/x/%%f %%U %%%%/p")"},
      {"/x/%", R"("/x/%%")"},
      {"/x/tab\there", R"("/x/tab\there")"},
      {"/x/new\nline", R"("/x/new\nline")"},
      {"/x/cr\rhere", R"("/x/cr\rhere")"},
      {"/x/'single' ;|&<>~*?#()=[]/p", nullptr},
      {" /leading space", R"(" /leading space")"},
      {"/trailing space ", nullptr},
      {"/x/ünïcødé/日本/p", nullptr},
      {"/x/\\\\\"\\$`%%", nullptr},
      {"", R"("")"},
  };
  for (const auto& c : cases) {
    const QString path = QString::fromUtf8(c.path);
    const LaunchAgent agent{"org.paneward.Paneward.Agent", path, {}};
    // Rows with a null exec check the round trip without fixing the written form.
    if (c.exec) {
      EXPECT_EQ(execLine(agent), QString::fromUtf8(c.exec)) << c.path;
    }
    EXPECT_EQ(arguments(agent), QStringList{path}) << c.path;
    // The class's own reader has to agree with the fixture's decoding, so a mistake shared by
    // writer and reader would still show above.
    EXPECT_EQ(form.programOfAgentFile(form.agentFileContent(agent)), path) << c.path;
    // The entry's lines are exactly its six lines.
    EXPECT_EQ(form.agentFileContent(agent).count('\n'), 6) << c.path;
  }
}

TEST_F(DesktopEntryLaunchAgentsTest, ArgumentsFollowTheProgramEachQuoted) {
  // The empty last argument survives because it is written as a pair of quotes; with nothing
  // written, a reader would find no word there.
  const LaunchAgent agent{"l", "/a b/p", {"--hidden", "two words", "$x", "50%", ""}};
  EXPECT_EQ(execLine(agent), R"("/a b/p" "--hidden" "two words" "\\$x" "50%%" "")");
  EXPECT_EQ(arguments(agent), (QStringList{"/a b/p", "--hidden", "two words", "$x", "50%", ""}));
  EXPECT_EQ(form.programOfAgentFile(form.agentFileContent(agent)), "/a b/p");
}

// These entries are written by hand, so they also cover forms the class does not write, such as
// unquoted words and spaces around the equals sign. An empty value, an open quote or a bad escape
// gives no program rather than part of one. In the bad-escape row the line holds \\n, which
// unescapes to \n, and quoting does not allow that.
TEST_F(DesktopEntryLaunchAgentsTest, TheProgramIsExecsFirstWordOfAnEntryOnly) {
  const struct {
    const char* content;
    std::optional<QString> program;
  } cases[] = {
      {"[Desktop Entry]\nExec=/usr/bin/p --x\n", "/usr/bin/p"},
      {"[Desktop Entry]\nExec = \"/a b/p\" %U\n", "/a b/p"},
      {"[Desktop Entry]\nExec=\"/a\\\\\\\\b\"\n", "/a\\b"},
      // The first Exec of the [Desktop Entry] group counts; other groups do not.
      {"[Desktop Action x]\nExec=/other\n[Desktop Entry]\nExec=/first\nExec=/second\n", "/first"},
      {"[Desktop Entry]\nName=No Exec\n", std::nullopt},
      {"[Desktop Entry]\nExec=\n", std::nullopt},
      {"[Desktop Entry]\nExec=\"/unterminated\n", std::nullopt},
      {"[Desktop Entry]\nExec=\"/bad \\\\n escape\"\n", std::nullopt},
      {"Exec=/no/group\n", std::nullopt},
      {"\xff\xfe garbage", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(form.programOfAgentFile(c.content), c.program) << c.content;
}

}  // namespace
