/*
 * Follows start at login through the menu item's check mark, the controller's startup item and the
 * property list in the login agents folder. An agent file or executable path that the launch is to
 * see is set up before sim.launch(). runAtStartup() and the menu item are two ways to the same
 * switch, and programOnDisk() reads the file itself instead of asking the controller.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>

#include "ControllerDesktop.h"
#include "app/AppDelegate.h"
#include "archive/PropertyList.h"
#include "system/LaunchAgentStartupItem.h"

// Start at login from the status menu and at start-up, on the simulated desktop's login
// agents (property lists).
namespace {

const QString kLabel = QStringLiteral("org.paneward.Paneward.Agent");

class StartAtLogin : public ::testing::Test, protected ControllerDesktop {
 protected:
  QString agentFile() { return desk().launchAgents().launchAgentsPath() + "/" + kLabel + ".plist"; }
  // The program the agent file on disk runs; none without one.
  std::optional<QString> programOnDisk() {
    QFile file(agentFile());
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    QString error;
    const auto root = PropertyList::fromData(file.readAll(), &error);
    const PropertyListNode* program = root ? root->find("Program") : nullptr;
    // A file that cannot be opened or parsed and a missing Program key all give nullopt, so a
    // comparison with a path fails in each case.
    if (!program) return std::nullopt;
    return program->string;
  }
  QAction* startupItem() { return controller().startupItem(); }
};

TEST_F(StartAtLogin, RunAtStartupTwiceInstallsThenUninstallsAndFlipsTheCheckMark) {
  desk().simIdentity().setExecutablePath("/usr/bin/paneward");
  sim.launch();
  ASSERT_TRUE(startupItem());
  EXPECT_TRUE(startupItem()->isCheckable());
  EXPECT_FALSE(startupItem()->isChecked());
  // A start makes no folder of login agents while start at login is off.
  EXPECT_FALSE(QFileInfo::exists(desk().launchAgents().launchAgentsPath()));
  sim.appDelegate().runAtStartup();
  EXPECT_TRUE(startupItem()->isChecked());
  EXPECT_EQ(programOnDisk(), "/usr/bin/paneward");
  sim.appDelegate().runAtStartup();
  EXPECT_FALSE(startupItem()->isChecked());
  EXPECT_FALSE(QFile::exists(agentFile()));

  // The menu's item does the same.
  startupItem()->trigger();
  // trigger() flips a checkable QAction by itself before its signal goes out, while a direct
  // runAtStartup() does not pass through the action; both ways must end with the same mark.
  EXPECT_TRUE(startupItem()->isChecked());
  EXPECT_TRUE(controller().launchAgentStartupItem()->isInstalled());
  startupItem()->trigger();
  EXPECT_FALSE(startupItem()->isChecked());
  EXPECT_FALSE(controller().launchAgentStartupItem()->isInstalled());
  EXPECT_TRUE(desk().simNotifications().messages().isEmpty());
}

TEST_F(StartAtLogin, AtStartTheCheckMarkShowsTheAgentAndAnOldProgramIsRepaired) {
  // Written under the controller's own label before the launch, so the launch finds an installed
  // agent with an outdated path.
  LaunchAgentStartupItem("/old/place/paneward", kLabel + ".plist", kLabel).install();
  desk().simIdentity().setExecutablePath("/new/place/paneward");
  sim.launch();
  EXPECT_TRUE(startupItem()->isChecked());
  EXPECT_EQ(programOnDisk(), "/new/place/paneward");
  EXPECT_EQ(controller().launchAgentStartupItem()->label(), kLabel);
}

TEST_F(StartAtLogin, AFailedSwitchKeepsTheCheckMarkAndTellsTheUser) {
  sim.launch();
  const QString folder = desk().launchAgents().launchAgentsPath();
  ASSERT_TRUE(QDir(folder).removeRecursively());
  ASSERT_TRUE(QDir().mkpath(QFileInfo(folder).path()));
  // A plain file takes the folder's place, so the folder cannot be created. The parent has to
  // exist first, or opening this file would fail.
  QFile blocker(folder);
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  sim.appDelegate().runAtStartup();
  EXPECT_TRUE(startupItem()->isChecked());
  EXPECT_FALSE(controller().launchAgentStartupItem()->isInstalled());
  EXPECT_EQ(desk().simNotifications().messages(),
            QStringList{"Paneward: Start at login: cannot create the folder " + folder});
}

TEST_F(StartAtLogin, ClosingAWindowLeavesTheApplicationRunning) {
  // The flag is global to the process, so it is set to true first; the false below then comes from
  // the launch.
  QGuiApplication::setQuitOnLastWindowClosed(true);
  sim.launch();
  EXPECT_FALSE(QGuiApplication::quitOnLastWindowClosed());
}

}  // namespace
