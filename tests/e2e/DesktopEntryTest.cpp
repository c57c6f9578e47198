// Parsing of what other programs write (desktop entries, window icons, window text): pure
// functions of the X11 backend, no server needed.
#include <gtest/gtest.h>

#include "platform/x11/DesktopEntry.h"
#include "platform/x11/X11Properties.h"
#include "platform/x11/X11Workspace.h"

namespace {

using platform::x11::DesktopEntry;

// Rows run from plain splitting to refusal. Runs of spaces separate arguments and leave no empty
// ones, quotes in the middle of a word join it (pre"mid dle"post is one argument), and "" on its
// own still counts as an argument. Inside quotes a backslash may stand before a double quote, a
// dollar sign, a backslash or a backtick; \n is refused.
TEST(DesktopEntryTest, ExecSplitsByTheQuotingRules) {
  const struct {
    const char* exec;
    // nullopt means the value is refused as a whole, which an empty list could not tell apart from
    // a value without arguments.
    std::optional<QStringList> args;
  } cases[] = {
      {"xterm", QStringList{"xterm"}},
      {"  app   -a  b ", QStringList{"app", "-a", "b"}},
      {R"(app "two words" x)", QStringList{"app", "two words", "x"}},
      {R"(app "say \"hi\"" "\$HOME" "a\\b" "\`x\`")",
       QStringList{"app", "say \"hi\"", "$HOME", "a\\b", "`x`"}},
      {R"(app pre"mid dle"post)", QStringList{"app", "premid dlepost"}},
      {R"(app "")", QStringList{"app", ""}},
      {R"(app "unterminated)", std::nullopt},
      {R"(app "bad \n escape")", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DesktopEntry::splitExec(QString::fromUtf8(c.exec)), c.args) << c.exec;
  }
}

// With no files to pass, %U vanishes without leaving an empty argument. %c becomes the name, %i
// becomes two arguments (--icon and the icon), and 100%% becomes 100%.
TEST(DesktopEntryTest, ExecExpandsFieldCodesWithoutFilesAndNeverAShell) {
  // The second group has an Exec of its own, which must not replace the one of the main group.
  const QByteArray file =
      "# comment\n"
      "[Desktop Entry]\n"
      "Name=Probe\n"
      "Name[de]=Sonde\n"
      "Icon=probe-icon\n"
      "Exec=probe %U --name=%c %i 100%% \"$(rm -rf ~)\" ; ls | cat\n"
      "[Desktop Action new]\n"
      "Exec=other\n";
  const auto entry =
      DesktopEntry::parse(file, "/apps/org.example.Probe.desktop", "org.example.Probe.desktop");
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->identifier(), "org.example.Probe");
  // No key matches de_DE.UTF-8 in full, so the lookup has to come down to Name[de]. Nothing
  // matches fr_FR, which leaves the plain Name.
  EXPECT_EQ(entry->localizedValue("Name", "de_DE.UTF-8"), "Sonde");
  EXPECT_EQ(entry->localizedValue("Name", "fr_FR"), "Probe");
  // Shell syntax stays literal text in arguments; nothing is interpreted.
  EXPECT_EQ(entry->execArguments("C"), (QStringList{"probe", "--name=Probe", "--icon", "probe-icon",
                                                    "100%", "$(rm -rf ~)", ";", "ls", "|", "cat"}));
  // Keys outside a [Desktop Entry] group do not make an entry.
  EXPECT_FALSE(DesktopEntry::parse("Exec=x\n", "/a.desktop", "a.desktop"));
  // An Exec with an open quote does not void the entry: it parses, and execArguments gives an
  // empty list.
  const auto noExec =
      DesktopEntry::parse("[Desktop Entry]\nExec=\"open\n", "/b.desktop", "b.desktop");
  ASSERT_TRUE(noExec);
  EXPECT_TRUE(noExec->execArguments("C").isEmpty());
}

TEST(WindowPropertyTest, IconsFromGarbageAreRefusedOrBounded) {
  using platform::x11::X11Workspace;
  // Two images, 2×2 and 4×4: the one closest above the wanted size is taken.
  std::vector<std::uint32_t> icons = {2, 2, 1, 2, 3, 4, 4, 4};
  for (int i = 0; i < 16; ++i) icons.push_back(0xff000000u | i);
  // Wanted 3: 2×2 is too small, so 4×4 is taken. Wanted 64: nothing is large enough, so the
  // largest serves. Wanted 1: both are, and the smaller wins.
  EXPECT_EQ(X11Workspace::iconFromCardinals(icons, 3).size(), QSize(4, 4));
  EXPECT_EQ(X11Workspace::iconFromCardinals(icons, 64).size(), QSize(4, 4));
  EXPECT_EQ(X11Workspace::iconFromCardinals(icons, 1).size(), QSize(2, 2));
  // For the second largest trap, 0xffffffff times 0xffffffff wraps to 1 in 32 bits, just the one
  // pixel that follows, so a size check in 32 bits would accept it.
  const std::vector<std::vector<std::uint32_t>> garbage = {
      {},
      {1024, 1024, 1, 2, 3},        // claims more pixels than it has
      {0xffffffff, 0xffffffff, 1},  // overflow bait
      {0, 5, 1, 2},                 // empty image
      {5000, 1, 1},                 // too wide
  };
  for (const auto& g : garbage) EXPECT_TRUE(X11Workspace::iconFromCardinals(g, 64).isNull());
}

TEST(WindowPropertyTest, TextFromOtherProgramsIsCleanedAndBounded) {
  using platform::x11::X11Properties;
  // The line feed, the tab, the direction mark and the delete character are dropped, not replaced
  // by spaces.
  EXPECT_EQ(X11Properties::clean(QString::fromUtf8("a\nb\tc\u200Ed\x7f"), 100), "abcd");
  EXPECT_EQ(X11Properties::clean(QString(1000, QLatin1Char('x')), 255).size(), 255);
  // Not cut inside a surrogate pair.
  const QString emoji = QString::fromUtf8("\U0001F600\U0001F600");
  // Each emoji takes two UTF-16 units, so a limit of 3 falls inside the second one and the result
  // keeps 2 units.
  EXPECT_EQ(X11Properties::clean(emoji, 3), QString::fromUtf8("\U0001F600"));
  X11Properties::Value v;
  v.type = XCB_ATOM_STRING;
  v.format = 8;
  // The length is given because the data holds NUL bytes. The last NUL ends "Class" and does not
  // start a third, empty string.
  v.data = QByteArray("inst\0Class\0", 11);
  EXPECT_EQ(X11Properties::strings(v, 0), (QStringList{"inst", "Class"}));
  v.data = QByteArray("\xff\xfe\0\0\0", 5);  // Latin-1 bytes, empty strings after
  EXPECT_EQ(X11Properties::strings(v, 0), (QStringList{QString::fromUtf8("\u00ff\u00fe"), "", ""}));
  v.format = 32;  // wrong format for text
  // The bytes are still those of the case above; the format alone makes the text empty.
  EXPECT_TRUE(X11Properties::text(v, 0).isEmpty());
  EXPECT_TRUE(X11Properties::cardinals(std::nullopt).empty());
}

}  // namespace
