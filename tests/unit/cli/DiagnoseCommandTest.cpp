/*
 * Builds a simulated desktop, lets DiagnoseCommand::report describe it as text, and looks for
 * expected fragments in that text. The report receives only a window system description and an
 * error reason; displays, windows, key grabs and the store come from the simulated desktop and its
 * files, so these must be in place before the call. Besides the wording, the tests check that
 * reporting has no side effects: store, folder and key grabs are the same afterwards.
 */
#include "cli/DiagnoseCommand.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include "core/Model.h"
#include "core/WindowState.h"
#include "platform/sim/SimDesktop.h"
#include "shortcuts/CarbonKeyEvent.h"

namespace {

using platform::sim::SimDesktop;

// Gives an empty array both for a file that can't be opened and for an empty one, so a comparison
// of two reads means something only once one is known to have content.
QByteArray readBytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A desktop with one display, a focused window whose identity and title carry terminal
// controls, a store with one application state, and a move-to-next-display shortcut.
class DiagnoseReport : public ::testing::Test {
 protected:
  // Everything the report reads is prepared here: first the simulated screen and window, then the
  // store, then the settings.
  void SetUp() override {
    desk_.simDisplays().attach(7, Rect(0, 0, 1440, 900), Size{2880, 1800});
    desk_.simDisplays().setMenuBarHeight(7, 24);
    desk_.simWindows().addApplication(42, QStringLiteral("org.example.Ed\x1bitor"),
                                      QStringLiteral("Editor\n"));
    desk_.simWindows().addWindow(42, Rect(10, 20, 300, 400),
                                 QStringLiteral("notes\x1b]0;owned\x07"));
    desk_.simWindows().activate(42, false);
    {
      // The state goes through a real Model and save, so the report has to find it on disk. Four
      // default states plus this one make the "5 in 2 lists" expected below.
      Model model;
      auto state = WindowState::windowStateIsDefault(false, false);
      state->setWindowStateName(QStringLiteral("Left\tHalf"));
      state->setAppBundleId(QStringLiteral("org.example.Editor"));
      state->setAppName(QStringLiteral("Editor"));
      state->setKeyEvent(CarbonKeyEvent::carbonEventWithKeyCode(123, 0x40000));
      model.addWindowState(state);
      model.save();
    }
    // The shortcut is written straight into the settings file, and sync puts it on disk before a
    // report is made. With the five states it brings the hot key count to 6.
    QSettings defaults(Model::userDefaultsPath(), QSettings::IniFormat);
    defaults.setValue(QLatin1String(MoveToNextWindowKeyEventKeyCode), 124);
    defaults.setValue(QLatin1String(MoveToNextWindowKeyEventKeyModifiers), 0x180000);
    defaults.sync();
  }
  // Must name the file that Model::save writes; otherwise the first test stops at its check for
  // non-empty content.
  QString storePath() const { return desk_.root() + "/data/Paneward/keyEvents.data"; }

  // GoogleTest builds a new fixture for each test, so a change such as removing the tray host does
  // not carry over.
  SimDesktop desk_;
};

TEST_F(DiagnoseReport, NamesTheDesktopTheFocusedWindowAndTheHeldKeysWithoutWriting) {
  // Two of the default keys are taken in advance, one by a foreign program and one by a running
  // instance, so that the report has to tell the two holders apart as well as show free keys.
  desk_.simKeyGrabs().holdByOtherApplication(19, platform::kHotKeyOption);
  desk_.simKeyGrabs().holdByRunningInstance(21, platform::kHotKeyOption);
  // Content, modification time and file names are recorded before the report runs, to be compared
  // with fresh reads after it.
  const QByteArray bytes = readBytes(storePath());
  const QDateTime modified = QFileInfo(storePath()).lastModified();
  ASSERT_FALSE(bytes.isEmpty());
  const QStringList files = QDir(desk_.root() + "/data/Paneward").entryList(QDir::Files);

  const QString report = DiagnoseCommand::report(QStringLiteral("display sim"), QString());

  // Each entry is searched for on its own, so the order of lines is not checked. Doubled
  // backslashes stand for the visible text \x1b in the report, not for the control byte. Entries
  // starting with a quoted name leave out the key code in front of it.
  for (const QString& line : {
           QStringLiteral("Window system: display sim\n"),
           QStringLiteral(
               "  1. id 7, bounds {{0, 0}, {1440, 900}}, pixels 2880 x 1800, menu bar 24\n"),
           QStringLiteral("Window manager: \"Simulated window manager\"\n"),
           QStringLiteral(
               "Tray host: window 0x1, name \"Simulated tray\", class \"tray\" \"SimTray\"\n"),
           QStringLiteral(
               "  application: \"org.example.Ed\\x1bitor\", name \"Editor\\n\", pid 42\n"),
           QStringLiteral("  title: \"notes\\x1b]0;owned\\x07\"\n"),
           QStringLiteral("  frame: {{10, 20}, {300, 400}}\n"),
           QStringLiteral("\"Full Screen\" (defaults): free\n"),
           QStringLiteral("key code 19, modifiers 0x80000  \"Centered Large\" (defaults): held by "
                          "another program\n"),
           QStringLiteral("\"Centered Small\" (defaults): held by Paneward\n"),
           // A name keeps no control characters: the tab became a space.
           QStringLiteral("key code 123, modifiers 0x40000  \"Left Half\" (org.example.Editor): "
                          "free\n"),
           QStringLiteral("key code 124, modifiers 0x180000  move to next display: free\n"),
           QStringLiteral("Hot keys: 6\n"),
           QStringLiteral("  window states: 5 in 2 lists\n"),
       }) {
    EXPECT_TRUE(report.contains(line)) << "missing: " << line.toStdString() << "\nin:\n"
                                       << report.toStdString();
  }
  // The size is taken from the bytes read earlier, so the test does not depend on how long the
  // saved store happens to be.
  EXPECT_TRUE(report.contains(QStringLiteral("  size: %1 bytes\n").arg(bytes.size())));
  // Nothing reached the terminal unescaped.
  for (const QChar c : report) {
    EXPECT_TRUE(c == QLatin1Char('\n') || c.unicode() >= 0x20) << int(c.unicode());
  }
  EXPECT_EQ(readBytes(storePath()), bytes);
  EXPECT_EQ(QFileInfo(storePath()).lastModified(), modified);
  EXPECT_EQ(QDir(desk_.root() + "/data/Paneward").entryList(QDir::Files), files);
  // The two keys held by others do not count here: the list has to be empty even though they are
  // still held.
  EXPECT_TRUE(desk_.simKeyGrabs().grabs().empty()) << "the check keeps no grab";
}

TEST_F(DiagnoseReport, WithoutTrayHostOrWindowSystemItSaysSo) {
  // Only the tray host is removed; the window system stays reachable for this first report.
  desk_.simStatusItem().setAvailable(false);
  EXPECT_TRUE(DiagnoseCommand::report(QStringLiteral("display sim"), QString())
                  .contains(QStringLiteral("Tray host: none\n")));

  // An empty description selects the unreachable case, and the second argument becomes the reason
  // in parentheses.
  const QString report = DiagnoseCommand::report(QString(), QStringLiteral("DISPLAY is not set"));
  EXPECT_TRUE(report.contains(QStringLiteral("Window system: unreachable (DISPLAY is not set)\n")));
  EXPECT_FALSE(report.contains(QStringLiteral("Displays:")));
  EXPECT_FALSE(report.contains(QStringLiteral("Focused window")));
  // What does not need the window system is still there.
  EXPECT_TRUE(report.contains(QStringLiteral("Paneward ")));
  // States and shortcuts come from files, so they are still listed, but a key can't be tried
  // without a window system and reads "not checked" instead of "free".
  EXPECT_TRUE(report.contains(QStringLiteral("  window states: 5 in 2 lists\n")));
  EXPECT_TRUE(report.contains(QStringLiteral("move to next display: not checked\n")));
}

// Uses a bare SimDesktop, not the fixture, because the fixture's SetUp would save a store.
TEST(DiagnoseReportStore, AMissingStoreListsTheDefaultKeysAndMakesNoFolder) {
  SimDesktop desk;
  const QString report = DiagnoseCommand::report(QStringLiteral("display sim"), QString());
  EXPECT_TRUE(
      report.contains(QStringLiteral("missing: the default states are made on first start")));
  for (const char* name : {"Full Screen", "Centered Large", "Centered Medium", "Centered Small"}) {
    EXPECT_TRUE(report.contains(
        QStringLiteral("\"%1\" (defaults, made on first start): free\n").arg(QLatin1String(name))))
        << name << "\n"
        << report.toStdString();
  }
  // Looking for the store must not create its folder, or a mere diagnosis would leave traces on a
  // fresh system.
  EXPECT_FALSE(QFileInfo::exists(desk.root() + "/data/Paneward"));
}

TEST(DiagnoseReportStore, AnUnreadableStoreIsReportedAndLeftAlone) {
  SimDesktop desk;
  // No Model has saved here, so the folder has to be made by hand before the file can be opened
  // for writing.
  ASSERT_TRUE(QDir().mkpath(desk.root() + "/data/Paneward"));
  const QString path = desk.root() + "/data/Paneward/keyEvents.data";
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("not a store");
  // Closing flushes the 11 bytes of "not a store" to disk, which is the size the report must show.
  file.close();
  const QString report = DiagnoseCommand::report(QStringLiteral("display sim"), QString());
  EXPECT_TRUE(report.contains(QStringLiteral("  size: 11 bytes\n  unreadable: ")))
      << report.toStdString();
  EXPECT_EQ(readBytes(path), QByteArray("not a store"));
  // The folder may hold nothing but the original file, so a backup or a fresh store written beside
  // it would fail the test.
  EXPECT_EQ(QDir(desk.root() + "/data/Paneward").entryList(QDir::Files),
            QStringList{"keyEvents.data"});
}

}  // namespace
