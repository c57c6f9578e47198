#include "app/AppDelegate.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QSettings>
#include <QSignalSpy>

#include "ControllerDesktop.h"
#include "core/Model.h"
#include "core/StoreWriter.h"
#include "core/WindowState.h"
#include "support/FullDisk.h"

namespace {

class AppDelegateLaunch : public ::testing::Test, protected ControllerDesktop {};

TEST_F(AppDelegateLaunch, TheControllerComesWhenTheLaunchFinishes) {
  sim.application().launch();
  EXPECT_EQ(sim.appDelegate().statusItemController(), nullptr);
  settle();
  ASSERT_TRUE(sim.controller());
  EXPECT_TRUE(desk().simStatusItem().isVisible());
}

TEST_F(AppDelegateLaunch, TheApplicationInFrontWhenLaunchBeganIsTracked) {
  desk().simDisplays().attach(1, Rect(0, 0, 1440, 900));
  ax().addWindow(kEditorPid, Rect(100, 100, 800, 600));
  ax().activate(kEditorPid, false);
  sim.application().launch();
  // By the time launch finishes this application is in front itself.
  ax().activate(kOwnPid, false);
  settle();
  ASSERT_TRUE(sim.appDelegate().frontMostAppBeforeRunning());
  ASSERT_TRUE(controller().currentApplication());
  EXPECT_EQ(controller().currentApplication()->processIdentifier, kEditorPid);
  EXPECT_EQ(controller().windowRect(), Rect(100, 100, 800, 600));
  EXPECT_TRUE(desk().simKeyGrabs().isGrabbed(18, platform::kHotKeyOption));
}

// Untrusted, start-up goes on; one second later the log says why windows cannot be moved
// (a Linux desktop has no settings program to open). No timer is left behind.
TEST_F(AppDelegateLaunch, UntrustedItPromptsOnceAndLogsAfterOneSecondOpeningNothing) {
  ax().setTrusted(false);
  sim.launch();
  EXPECT_EQ(ax().promptCount(), 1);
  EXPECT_TRUE(desk().simStatusItem().isVisible());
  const auto told = [this] {
    return desk().simLog().lines().join('\n').contains(QStringLiteral("not granted"));
  };
  desk().simClock().advance(std::chrono::milliseconds(999));
  EXPECT_FALSE(told()) << "told before the second passed";
  desk().simClock().advance(std::chrono::milliseconds(1));
  EXPECT_TRUE(told());
  EXPECT_TRUE(desk().simWorkspace().launched().isEmpty());
  EXPECT_EQ(ax().promptCount(), 1);
}

// Once the notice of the first start has been shown, start-up writes no user default:
// nothing reads a crash-on-exceptions one.
TEST_F(AppDelegateLaunch, TrustedItAsksOnceOpensNothingAndWritesNoDefaults) {
  const auto defaults = [] {
    QFile file(Preferences::path());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  };
  const QByteArray before = defaults();
  sim.launch();
  EXPECT_EQ(ax().promptCount(), 1);
  EXPECT_EQ(defaults(), before);
  desk().simClock().advance(std::chrono::milliseconds(1300));
  EXPECT_TRUE(desk().simWorkspace().launched().isEmpty());
  EXPECT_EQ(desk().simClock().pendingTimerCount(), 0u);
}

TEST_F(AppDelegateLaunch, ActionsOpenThePagesRestoreTheDefaultsAndQuit) {
  sim.launch();
  AppDelegate& d = sim.appDelegate();
  d.sendFeedback();
  d.openFAQ();
  d.checkForUpdates();
  const QList<QUrl> expected{QUrl(QStringLiteral(PANEWARD_FEEDBACK_URL)),
                             QUrl(QStringLiteral(PANEWARD_PRODUCT_URL "#faq")),
                             QUrl(QStringLiteral(PANEWARD_RELEASES_URL))};
  EXPECT_EQ(desk().simWorkspace().openedUrls(), expected);
  // Three pages were opened, but the FAQ alone is reported as a usage event.
  EXPECT_EQ(usage(), QStringList{"OpenFAQ"});

  // Renaming a default first makes the restore visible: the front state must have its original
  // name back.
  sim.model().defaultWindowStates()->front()->setWindowStateName(QStringLiteral("Renamed"));
  d.restoreWindowStates();
  EXPECT_EQ(sim.model().defaultWindowStates()->front()->windowStateName(),
            QStringLiteral("Full Screen"));

  d.quit();
  EXPECT_EQ(desk().simIdentity().quits(), 1);
}

// A store moved aside at start is told once as a desktop notification, naming the kept
// file; a save that fails is told each time.
TEST_F(AppDelegateLaunch, StoreNoticesReachTheUserAsDesktopNotifications) {
  sim.model().flush();  // the first start's write lands before the file is damaged
  {
    QFile damaged(Model::storeFilePath());
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
    damaged.write("not a store");
  }
  sim.restart();
  sim.launch();
  const QStringList& messages = desk().simNotifications().messages();
  ASSERT_EQ(messages.size(), 1);
  EXPECT_TRUE(messages[0].startsWith("Paneward: The window state store "))
      << messages[0].toStdString();
  EXPECT_TRUE(messages[0].contains(Model::storeFilePath() + ".damaged-"))
      << messages[0].toStdString();

  QSignalSpy failed(&sim.model(), &Model::saveFailed);
  {
    FullDisk full;
    sim.model().setWindowStateName(sim.model().defaultWindowStates()->front(), "Renamed");
    sim.model().save();
    ASSERT_TRUE(failed.wait(10000));
  }
  ASSERT_EQ(messages.size(), 2);
  EXPECT_EQ(messages[1], "Paneward: " + failed.at(0).at(0).toString());

  // Another program's file, joined with the change the failed write kept.
  {
    QFile theirs(Model::storeFilePath() + ".theirs");
    ASSERT_TRUE(theirs.open(QIODevice::WriteOnly));
    theirs.write(StoreWriter::fileContents(
        Model::archiveSnapshot({{Model::kDefaults, Model::makeDefaultWindowStates()}})));
  }
  ASSERT_TRUE(QFile::remove(Model::storeFilePath()));
  ASSERT_TRUE(QFile::rename(Model::storeFilePath() + ".theirs", Model::storeFilePath()));
  sim.model().save();
  sim.model().flush();
  ASSERT_EQ(messages.size(), 3);
  EXPECT_TRUE(messages[2].contains(" was changed by another program")) << messages[2].toStdString();
  EXPECT_EQ(sim.model().defaultWindowStates()->front()->windowStateName(), "Renamed");

  // A healthy start says nothing.
  sim.restart();
  sim.launch();
  EXPECT_EQ(desk().simNotifications().messages().size(), 3);
}

// The first start tells where Paneward is and what the default states' keys do, with the
// names the store has for them (a long one cut); once the desktop has shown it, never again.
// A start where nobody could see it (no notification service, no tray) leaves it to the next.
TEST_F(AppDelegateLaunch, TheFirstStartTellsOnceWhereItIsAndWhatItsKeysDo) {
  sim.model().preferences().setFirstStartNoticeShown(false);
  const auto defaults = sim.model().defaultWindowStates();
  sim.model().setWindowStateName((*defaults)[0], "Whole <Screen>");
  sim.model().setWindowStateName((*defaults)[1], QString(4000, 'x'));
  sim.model().save();
  sim.model().flush();
  desk().simNotifications().setShowing(false);
  sim.launch();
  EXPECT_FALSE(sim.model().preferences().firstStartNoticeShown());

  desk().simNotifications().setShowing(true);
  sim.restart();
  const std::vector<platform::Notification>& notices = desk().simNotifications().notices();
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].summary, "Paneward is running");
  const std::string body = notices[0].body.toStdString();
  for (const QString& part :
       {QStringLiteral("in the tray"), QStringLiteral("\nAlt+1: Whole <Screen>\n"),
        "\nAlt+2: " + QString(79, 'x') + QChar(0x2026) + "\n",
        QStringLiteral("\nAlt+3: Centered Medium\n"), QStringLiteral("\nAlt+4: Centered Small\n"),
        QStringLiteral("replace the Alt+digit keys of other applications"),
        QStringLiteral("Alt+Click a state in the menu to change its shortcut")})
    EXPECT_NE(body.find(part.toStdString()), std::string::npos)
        << part.toStdString() << " in " << body;
  EXPECT_LT(body.size(), 1000u);
  EXPECT_TRUE(sim.model().preferences().firstStartNoticeShown());

  sim.restart();
  EXPECT_EQ(notices.size(), 1u);
}

TEST_F(AppDelegateLaunch, AShortcutReachesTheControllerOnlyOnceLaunchFinished) {
  desk().simDisplays().attach(1, Rect(0, 0, 1440, 900));
  const auto window = ax().addWindow(kEditorPid, Rect(100, 100, 800, 600));
  ax().activate(kEditorPid, false);
  const auto fullScreen = sim.model().defaultWindowStates()->front();
  sim.application().launch();
  // The state exists as soon as the model is loaded, but until launch finishes there is no
  // controller to act on it, so the press is ignored and the window stays put.
  fullScreen->onKeyEvent(nullptr);
  EXPECT_EQ(ax().window(window)->frame, Rect(100, 100, 800, 600));
  settle();
  fullScreen->onKeyEvent(nullptr);
  EXPECT_EQ(ax().window(window)->frame, Rect(0, 0, 1440, 900));
}

}  // namespace
