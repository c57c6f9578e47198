#include "app/AppDelegate.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QSettings>

#include "ControllerDesktop.h"
#include "core/Model.h"
#include "core/WindowState.h"
#include "system/UserDefaults.h"

namespace {

class AppDelegateLaunch : public ::testing::Test, protected ControllerDesktop {
 protected:
  // Runs the loop until `done` holds or `ms` pass; how long it took.
  static qint64 runUntil(const std::function<bool()>& done, int ms) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return timer.elapsed();
  }
};

TEST_F(AppDelegateLaunch, InstanceIsNoneUntilLaunchFinishes) {
  EXPECT_EQ(AppDelegate::instance(), nullptr);
  sim.application().launch();
  EXPECT_EQ(AppDelegate::instance(), nullptr);
  EXPECT_EQ(sim.appDelegate().statusItemController(), nullptr);
  settle();
  EXPECT_EQ(AppDelegate::instance(), &sim.appDelegate());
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
  EXPECT_TRUE(desk().simHotKeys().isRegistered(18, platform::kHotKeyOption));
}

TEST_F(AppDelegateLaunch, UntrustedItPromptsOnceAndOpensTheSettingsOnceAfterOneSecond) {
  ax().setTrusted(false);
  sim.launch();
  EXPECT_EQ(ax().promptCount(), 1);
  EXPECT_TRUE(desk().simWorkspace().launched().isEmpty()) << "opened before the second passed";
  const qint64 took =
      runUntil([this] { return !desk().simWorkspace().launched().isEmpty(); }, 3000);
  EXPECT_GE(took, 900);
  EXPECT_EQ(desk().simWorkspace().launched().size(), 1);
  // Start-up went on: the status item shows.
  EXPECT_TRUE(desk().simStatusItem().isVisible());
  runUntil([] { return false; }, 300);
  EXPECT_EQ(desk().simWorkspace().launched().size(), 1);
  EXPECT_EQ(ax().promptCount(), 1);
}

TEST_F(AppDelegateLaunch, TrustedItAsksOnceAndOpensNothing) {
  sim.launch();
  EXPECT_EQ(ax().promptCount(), 1);
  runUntil([] { return false; }, 1300);
  EXPECT_TRUE(desk().simWorkspace().launched().isEmpty());
}

TEST_F(AppDelegateLaunch, ExceptionsEndTheProcessByTheUserDefault) {
  sim.launch();
  EXPECT_TRUE(UserDefaults::standardUserDefaults()
                  ->value(QStringLiteral("NSApplicationCrashOnExceptions"))
                  .toBool());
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
  EXPECT_EQ(usage(), QStringList{"OpenFAQ"});

  sim.model().defaultWindowStates()->front()->setWindowStateName(QStringLiteral("Renamed"));
  d.restoreWindowStates();
  EXPECT_EQ(sim.model().defaultWindowStates()->front()->windowStateName(),
            QStringLiteral("Full Screen"));

  d.quit();
  EXPECT_EQ(desk().simIdentity().quits(), 1);
}

TEST_F(AppDelegateLaunch, AShortcutReachesTheControllerOnlyOnceLaunchFinished) {
  desk().simDisplays().attach(1, Rect(0, 0, 1440, 900));
  const auto window = ax().addWindow(kEditorPid, Rect(100, 100, 800, 600));
  ax().activate(kEditorPid, false);
  const auto fullScreen = sim.model().defaultWindowStates()->front();
  sim.application().launch();
  fullScreen->onKeyEvent(nullptr);
  EXPECT_EQ(ax().window(window)->frame, Rect(100, 100, 800, 600));
  settle();
  fullScreen->onKeyEvent(nullptr);
  EXPECT_EQ(ax().window(window)->frame, Rect(0, 0, 1440, 900));
}

}  // namespace
