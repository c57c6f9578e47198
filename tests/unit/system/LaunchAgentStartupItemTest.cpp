/*
 * Checks how an agent file for start at login is written, recognised, repaired, switched off and
 * removed, by letting items act on a simulated desktop and then reading the resulting files. The
 * parameterised tests run once per file form: the fixture gives the desktop the form under test,
 * and items, paths and hand-made files then follow from it. Items for the same label share one
 * file, so a test can install with one item and repair with another. What lands on disk is judged
 * by separate parsers or byte for byte, and failures through the item's last error and the
 * desktop's log.
 */
#include "system/LaunchAgentStartupItem.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "archive/PropertyList.h"
#include "platform/common/DesktopEntryLaunchAgents.h"
#include "platform/common/DesktopEntryText.h"
#include "platform/sim/SimDesktop.h"
#include "support/FullDisk.h"
#include "system/WorkspaceUtils.h"

namespace {

using platform::sim::SimDesktop;

const QString kLabel = QStringLiteral("org.paneward.Paneward.Agent");
// Both paths end alike and differ only in their location, so telling them apart takes the full
// path. They hold no spaces, quotes, percent signs or XML characters, which lets foreignAgent()
// insert them unescaped.
const QString kProgram = QStringLiteral("/Applications/X.app/Contents/MacOS/X");
const QString kOldProgram = QStringLiteral("/Volumes/Old/X.app/Contents/MacOS/X");

// The mode bits of a file, as the file system keeps them.
int modeOf(const QString& path) {
  struct stat info {};
  // The mask drops the file type bits, so a folder compares directly with a value such as 0700. A
  // failed stat gives -1, which equals no mode.
  return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

// A file that is missing or cannot be opened gives the same empty result as an empty file.
QByteArray contentOf(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Writes the file, in a folder made for it when missing.
void write(const QString& path, const QByteArray& content) {
  // A fatal assertion needs a function returning void, and it ends only this helper: the calling
  // test runs on with the failure recorded.
  ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path())) << path.toStdString();
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
  file.write(content);
}

// The two forms of the agent file: the property list of the simulated desktop, and the
// autostart entry of a Linux desktop. Both are read back here by readers of their own
// (the property-list parser of the store, the desktop-entry rules).
enum class Form { PropertyList, DesktopEntry };

// A new fixture, and with it a new desktop, is made for each test and each form, so no installed
// file carries over from one test to the next.
class LaunchAgentStartupItemTest : public ::testing::TestWithParam<Form> {
 protected:
  LaunchAgentStartupItemTest() {
    // The desktop starts out with the property list form, so only the other form has to be set.
    // The members are already built when this body runs.
    if (GetParam() == Form::DesktopEntry) desk.setLaunchAgentsForm(&desktopEntries);
  }

  platform::LaunchAgentService& form() { return desk.launchAgents(); }
  QString folder() { return form().launchAgentsPath(); }
  QString agentFile() { return folder() + "/" + form().fileNameForLabel(kLabel); }
  // Gives a separate item each time, but the file name and label stay the same: item(kOldProgram)
  // and item() manage one file and disagree only about the program it should run.
  LaunchAgentStartupItem item(const QString& program = kProgram) {
    return LaunchAgentStartupItem(program, form().fileNameForLabel(kLabel), kLabel);
  }

  // The program the file on disk runs, by the form's independent reader.
  std::optional<QString> programOnDisk() {
    // Gives no value when the content does not parse or names no program, so comparing the result
    // with a path also checks that the file is well formed.
    const QByteArray content = contentOf(agentFile());
    if (GetParam() == Form::PropertyList) {
      QString error;
      const auto root = PropertyList::fromData(content, &error);
      const PropertyListNode* program = root ? root->find("Program") : nullptr;
      if (!program) return std::nullopt;
      return program->string;
    }
    const auto group = platform::DesktopEntryText::parseGroup(content, "Desktop Entry");
    if (!group || !group->contains("Exec")) return std::nullopt;
    // The order follows the desktop-entry rules: the escapes of the value are undone first, then
    // the quoting that separates the words, and last the doubled percent signs. A word /a%%b thus
    // ends as /a%b. Only the first word is the program; the rest are arguments.
    const auto words = platform::DesktopEntryText::splitExec(
        platform::DesktopEntryText::unescapeValue(group->value("Exec")));
    if (!words || words->isEmpty()) return std::nullopt;
    return platform::DesktopEntryText::literalPercents(words->front());
  }

  // An agent file written by someone else, naming `program`, or no program at all.
  QByteArray foreignAgent(const std::optional<QString>& program) {
    // The extra KeepAlive key here, and the comment line and argument in the entry below, mark the
    // file as another hand's. A byte comparison can then show whether an item rewrote it, even
    // when the program named is the same.
    if (GetParam() == Form::PropertyList) {
      QByteArray xml =
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
          "<key>Label</key><string>org.paneward.Paneward.Agent</string>"
          "<key>KeepAlive</key><false/>";
      if (program) xml += "<key>Program</key><string>" + program->toUtf8() + "</string>";
      return xml + "</dict></plist>\n";
    }
    QByteArray entry = "# written by hand\n[Desktop Entry]\nType=Application\nName=X\n";
    if (program) entry += "Exec=" + program->toUtf8() + " --hidden\n";
    return entry;
  }

  // Must be declared before desktopEntries, whose initialiser takes the folders from it; members
  // are built in the order of declaration.
  SimDesktop desk;
  platform::DesktopEntryLaunchAgents desktopEntries{desk.simFolders(), "Paneward",
                                                    "org.paneward.Paneward"};
};

TEST_P(LaunchAgentStartupItemTest, InstallWritesTheAgentAndUninstallRemovesIt) {
  LaunchAgentStartupItem agent = item();
  EXPECT_EQ(agent.installedAgentPath(), agentFile());
  EXPECT_FALSE(agent.isInstalled());
  agent.install();
  EXPECT_TRUE(agent.isInstalled());
  EXPECT_EQ(programOnDisk(), kProgram);
  EXPECT_TRUE(agent.lastError().isEmpty());
  agent.uninstall();
  EXPECT_FALSE(agent.isInstalled());
  EXPECT_FALSE(QFileInfo::exists(agentFile()));
}

TEST_P(LaunchAgentStartupItemTest, InstallReplacesAnEarlierFile) {
  LaunchAgentStartupItem agent = item();
  write(agentFile(), "left over, not an agent");
  agent.install();
  EXPECT_TRUE(agent.isInstalled());
  EXPECT_EQ(programOnDisk(), kProgram);
  const QByteArray first = contentOf(agentFile());
  // A second install over its own file must give the same bytes, so the content may depend only on
  // the item's settings.
  agent.install();
  EXPECT_EQ(contentOf(agentFile()), first);
}

TEST_P(LaunchAgentStartupItemTest, UninstallOfNothingDoesNothing) {
  LaunchAgentStartupItem agent = item();
  // The listing is taken first and compared afterwards, so the test holds whatever the folder
  // contains at the start, and also when it is missing.
  const QStringList before = QDir(folder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
  agent.uninstall();
  EXPECT_FALSE(agent.isInstalled());
  EXPECT_TRUE(agent.lastError().isEmpty());
  EXPECT_EQ(QDir(folder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
  EXPECT_TRUE(desk.simLog().lines().isEmpty());
}

TEST_P(LaunchAgentStartupItemTest, AnAgentOfAnOldLocationIsRepairedAndACurrentOneLeftAlone) {
  // The temporary item is gone after this line; only its file remains, as after the program was
  // moved.
  item(kOldProgram).install();
  LaunchAgentStartupItem current = item();
  current.updateExecutablePath();
  EXPECT_EQ(programOnDisk(), kProgram);
  EXPECT_TRUE(current.isInstalled());

  // A file naming the current program, in another hand: not rewritten.
  write(agentFile(), foreignAgent(kProgram));
  current.updateExecutablePath();
  // Compares bytes because the program would read the same after a needless rewrite.
  EXPECT_EQ(contentOf(agentFile()), foreignAgent(kProgram));
  // The same hand naming an old program: rewritten in this program's own form.
  write(agentFile(), foreignAgent(kOldProgram));
  current.updateExecutablePath();
  EXPECT_EQ(programOnDisk(), kProgram);
  // Replacing just the path inside the foreign file would give exactly these bytes, so the
  // difference shows that the whole file was written anew.
  EXPECT_NE(contentOf(agentFile()), foreignAgent(kProgram));

  // Nothing installed stays so.
  current.uninstall();
  current.updateExecutablePath();
  EXPECT_FALSE(current.isInstalled());
}

TEST_P(LaunchAgentStartupItemTest, AFileWithoutProgramCountsAsInstalledAndIsNeverRepaired) {
  LaunchAgentStartupItem agent = item();
  // A well-formed file without a program, bytes that do not parse, and an empty file. The length
  // 10 is spelled out because the leading zero byte would otherwise end the string at once: one
  // zero byte, one 0xff and the eight characters of " garbage".
  for (const QByteArray& content :
       {foreignAgent(std::nullopt), QByteArray("\x00\xff garbage", 10), QByteArray()}) {
    write(agentFile(), content);
    EXPECT_TRUE(agent.isInstalled());
    agent.updateExecutablePath();
    EXPECT_EQ(contentOf(agentFile()), content);
  }
}

// The session switches an autostart entry off without removing it (Hidden, or GNOME's
// enabled key): it shows as off, switching on writes it enabled, and a path repair keeps it
// off.
TEST(LaunchAgentDesktopEntry, AnEntryTheSessionSwitchedOffIsOffAndStaysOffWhenRepaired) {
  SimDesktop desk;
  platform::DesktopEntryLaunchAgents entries(desk.folders(), "Paneward", "org.paneward.Paneward");
  desk.setLaunchAgentsForm(&entries);
  const QString file = entries.launchAgentsPath() + "/" + entries.fileNameForLabel(kLabel);
  LaunchAgentStartupItem agent(kProgram, entries.fileNameForLabel(kLabel), kLabel);
  // The same entry as in the cases below but without a switch line. It is the control at the end:
  // being off must come from that line and not from the outdated program.
  const QByteArray on = "[Desktop Entry]\nType=Application\nExec=/old/x\n";
  const QByteArray cases[] = {
      "[Desktop Entry]\nType=Application\nExec=/old/x\nHidden=true\n",
      "[Desktop Entry]\nType=Application\nExec=/old/x\nX-GNOME-Autostart-enabled=false\n",
  };
  for (const QByteArray& off : cases) {
    write(file, off);
    EXPECT_FALSE(agent.isInstalled()) << off.toStdString();
    // Each case names /old/x, so the repair has something to change. The new path must appear in
    // the file while the entry still counts as off.
    agent.updateExecutablePath();
    EXPECT_FALSE(agent.isInstalled()) << off.toStdString();
    EXPECT_EQ(agent.executablePath(), kProgram);
    EXPECT_TRUE(contentOf(file).contains(kProgram.toUtf8())) << contentOf(file).toStdString();
    // Unlike a repair, an explicit install turns the entry on again, even though the file already
    // names the right program.
    agent.install();
    EXPECT_TRUE(agent.isInstalled()) << off.toStdString();
  }
  write(file, on);
  EXPECT_TRUE(agent.isInstalled());
}

TEST_P(LaunchAgentStartupItemTest, AMissingFolderIsMadeForTheOwnerOnly) {
  // The folder and its parent are gone; the folder above them keeps its mode.
  const QString parent = QFileInfo(folder()).path();
  const QString grandparent = QFileInfo(parent).path();
  ASSERT_TRUE(QDir(parent).removeRecursively());
  // Puts the grandparent in place before its mode is read, so that install() has exactly two
  // folders to make: the parent and the agents' folder.
  ASSERT_TRUE(QDir().mkpath(grandparent));
  const int grandparentMode = modeOf(grandparent);
  // Only switching start at login on makes it: an item alone leaves it missing.
  LaunchAgentStartupItem agent = item();
  agent.updateExecutablePath();
  EXPECT_FALSE(agent.isInstalled());
  EXPECT_FALSE(QFileInfo::exists(parent));
  agent.install();
  for (const QString& made : {folder(), parent}) {
    ASSERT_TRUE(QFileInfo(made).isDir()) << made.toStdString();
    EXPECT_EQ(modeOf(made), 0700) << made.toStdString();
  }
  EXPECT_EQ(modeOf(grandparent), grandparentMode);

  // A folder that exists already keeps its mode, and one removed later is made again.
  ASSERT_EQ(::chmod(QFile::encodeName(folder()).constData(), 0750), 0);
  LaunchAgentStartupItem again = item();
  again.install();
  // 0750 differs from the 0700 of a newly made folder, so a mode reset by install() would show
  // here.
  EXPECT_EQ(modeOf(folder()), 0750);
  ASSERT_TRUE(QDir(folder()).removeRecursively());
  // The same item has installed before, so the folder must be checked at each install and not only
  // at the first.
  again.install();
  EXPECT_TRUE(again.isInstalled());
  EXPECT_EQ(modeOf(folder()), 0700);
}

TEST_P(LaunchAgentStartupItemTest, FailuresAreLoggedAndKept) {
  LaunchAgentStartupItem agent = item();
  {
    // Caps files at 64 bytes, of which the program's path alone takes 36, so the agent cannot be
    // written in full. The block ends the cap before the test writes files of its own.
    FullDisk full;
    agent.install();
  }
  // Even an empty or garbled file counts as installed, so this also shows that the failed write
  // left no partial file under the agent's name.
  EXPECT_FALSE(agent.isInstalled());
  EXPECT_TRUE(agent.lastError().startsWith("cannot write " + agentFile()))
      << agent.lastError().toStdString();
  // A file where the folder should be.
  ASSERT_TRUE(QDir(folder()).removeRecursively());
  // With a plain file at the folder's path the folder cannot be made, whatever rights the user
  // running the test has.
  write(folder(), "not a folder");
  agent.install();
  EXPECT_EQ(agent.lastError(), "cannot create the folder " + folder());
  EXPECT_FALSE(agent.isInstalled());
  const QStringList log = desk.simLog().lines();
  // One line for each failed install: the write under the cap, then the folder. The checks in
  // between must log nothing.
  ASSERT_EQ(log.size(), 2);
  EXPECT_EQ(log[1], "Start at login: cannot create the folder " + folder());
  // The next success clears it.
  ASSERT_TRUE(QFile::remove(folder()));
  agent.install();
  EXPECT_TRUE(agent.lastError().isEmpty());
}

TEST_P(LaunchAgentStartupItemTest, WithoutAFileNameNothingIsTouched) {
  LaunchAgentStartupItem agent(kProgram, QString(), kLabel);
  // An empty file name yields no path at all, so install and repair have no target and must leave
  // the folder empty.
  EXPECT_FALSE(agent.installedAgentPath());
  agent.install();
  agent.updateExecutablePath();
  EXPECT_FALSE(agent.isInstalled());
  EXPECT_TRUE(QDir(folder()).isEmpty());
}

TEST_P(LaunchAgentStartupItemTest, TheRunningProgramIsTheDefault) {
  desk.simIdentity().setExecutablePath("/usr/local/bin/paneward");
  LaunchAgentStartupItem agent(form().fileNameForLabel(kLabel), kLabel);
  EXPECT_EQ(agent.executablePath(), "/usr/local/bin/paneward");
  agent.install();
  EXPECT_EQ(programOnDisk(), "/usr/local/bin/paneward");
}

// A prepared agent file, copied in under its own name and never over an installed one.
TEST_P(LaunchAgentStartupItemTest, PreparedAgentFilesAreCopiedInOnce) {
  // Removes the folder together with its parent, so the copy below has to create them; the mode
  // check then covers this way of installing too.
  ASSERT_TRUE(QDir(QFileInfo(folder()).path()).removeRecursively());
  // The prepared file bears the agent's own file name, because the installed copy is found by that
  // name. This is why agentFile() is where the copy is expected.
  const QString prepared = desk.root() + "/prepared/" + form().fileNameForLabel(kLabel);
  ASSERT_TRUE(QDir().mkpath(QFileInfo(prepared).path()));
  write(prepared, foreignAgent(kProgram));
  EXPECT_FALSE(WorkspaceUtils::isStartupItemInstalled(prepared));
  WorkspaceUtils::installStartupLaunchdItem(prepared);
  EXPECT_TRUE(WorkspaceUtils::isStartupItemInstalled(prepared));
  EXPECT_EQ(modeOf(folder()), 0700);
  EXPECT_EQ(contentOf(agentFile()), foreignAgent(kProgram));
  // The prepared file now names another program, so an overwrite by the second install would show
  // in the installed bytes.
  write(prepared, foreignAgent(kOldProgram));
  WorkspaceUtils::installStartupLaunchdItem(prepared);
  EXPECT_EQ(contentOf(agentFile()), foreignAgent(kProgram));
  WorkspaceUtils::uninstallStartupLaunchdItem(prepared);
  EXPECT_FALSE(WorkspaceUtils::isStartupItemInstalled(prepared));
  // Uninstalling takes the path of the prepared file but removes only the copy in the agents'
  // folder.
  EXPECT_TRUE(QFileInfo::exists(prepared));
  // A path that names no file names no installed copy.
  EXPECT_FALSE(WorkspaceUtils::isStartupItemInstalled(desk.root() + "/prepared/"));
}

INSTANTIATE_TEST_SUITE_P(Forms, LaunchAgentStartupItemTest,
                         ::testing::Values(Form::PropertyList, Form::DesktopEntry),
                         [](const auto& info) {
                           // These names become the suffix of each test's name, so a failure tells
                           // its form; they must be unique and free of spaces and punctuation.
                           return info.param == Form::PropertyList ? "PropertyList"
                                                                   : "DesktopEntry";
                         });

// The property list holds exactly the four entries of a login agent without arguments;
// arguments add the fifth.
TEST(LaunchAgentPropertyList, HoldsTheFourEntriesAndArgumentsOnlyWhenGiven) {
  SimDesktop desk;
  LaunchAgentStartupItem agent(kProgram, "org.paneward.Paneward.Agent.plist", kLabel);
  EXPECT_EQ(agent.installedAgentPath(),
            desk.root() + "/home/Library/LaunchAgents/org.paneward.Paneward.Agent.plist");
  // Flattens the file into "key=value" strings in the order the parser lists them, so one
  // comparison covers keys, values, order and number.
  const auto entriesOnDisk = [&] {
    QString error;
    const auto root = PropertyList::fromData(contentOf(*agent.installedAgentPath()), &error);
    EXPECT_TRUE(root) << error.toStdString();
    QStringList out;
    // A lambda that returns a value cannot use a fatal assertion, so a file that fails to parse is
    // recorded above and gives an empty list here.
    if (!root) return out;
    for (const auto& entry : root->dictionary) {
      QString value;
      switch (entry.value.type) {
        case PropertyListNode::Type::String:
          value = entry.value.string;
          break;
        case PropertyListNode::Type::Bool:
          value = entry.value.boolean ? "true" : "false";
          break;
        case PropertyListNode::Type::Array:
          // Brackets around each element keep the word boundaries visible: two arguments a and b
          // give [a][b], a single "a b" gives [a b].
          for (const auto& item : entry.value.array) value += "[" + item.string + "]";
          break;
        default:
          // A value of another type becomes "?", which matches none of the expected strings.
          value = "?";
      }
      out << entry.key + "=" + value;
    }
    return out;
  };
  agent.install();
  EXPECT_EQ(entriesOnDisk(),
            (QStringList{"Label=org.paneward.Paneward.Agent", "LimitLoadToSessionType=Aqua",
                         "RunAtLoad=true", "Program=" + kProgram}));
  agent.setProgramArguments(QStringList{});
  agent.install();
  // An empty argument list counts as none: the file keeps its four entries and gets no empty
  // array.
  EXPECT_EQ(entriesOnDisk().size(), 4);
  // The second argument consists of characters that XML reserves, so it comes back intact only if
  // the writer escapes them.
  agent.setProgramArguments(QStringList{"--hidden", "<&>"});
  agent.install();
  EXPECT_EQ(entriesOnDisk().last(), "ProgramArguments=[--hidden][<&>]");
}

TEST(LaunchAgentPropertyList, ReadsTheProgramOfWellFormedListsOnly) {
  // Content is handed straight to the reader, so this form needs no desktop and no file on disk.
  platform::sim::SimLaunchAgents form("/home/u");
  // A program is read only from a string directly in the dictionary of a complete plist. The first
  // case also shows entities decoded: "/a &amp; b" gives "/a & b". A number, a cut-off file, an
  // array at the top, a missing plist element and empty content all give no program.
  const struct {
    const char* content;
    std::optional<QString> program;
  } cases[] = {
      {"<plist><dict><key>Program</key><string>/a &amp; b</string></dict></plist>", "/a & b"},
      // The first Program at the top level; nested dictionaries are not read.
      {"<plist><dict><key>X</key><dict><key>Program</key><string>/in</string></dict>"
       "<key>Program</key><string>/top</string></dict></plist>",
       "/top"},
      {"<plist><dict><key>Program</key><integer>3</integer></dict></plist>", std::nullopt},
      {"<plist><dict><key>Program</key><string>/cut", std::nullopt},
      {"<plist><array><string>/a</string></array></plist>", std::nullopt},
      {"<dict><key>Program</key><string>/a</string></dict>", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(form.programOfAgentFile(c.content), c.program) << c.content;
}

}  // namespace
