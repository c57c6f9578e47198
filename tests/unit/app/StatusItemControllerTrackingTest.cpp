/*
 * Drives the status item controller on a simulated desktop and checks its picture of the front
 * window: application, elements, frame, display and observers. The fixture sets two displays side
 * by side, gives two applications a window and launches with the Editor in front. The tests then
 * activate applications or change windows and read the controller's getters. Two tests build their
 * own desktop, because they need another start or must destroy the controller.
 */
#include <gtest/gtest.h>

#include "ControllerDesktop.h"
#include "accessibility/AccessibilityElement.h"
#include "core/QuartzDisplay.h"
#include "shortcuts/CarbonEventManager.h"

namespace {

class StatusItemControllerTracking : public ::testing::Test, protected ControllerDesktop {
 protected:
  // Displays, windows and the activation come before launch(), because the controller takes up the
  // application that is in front at that moment.
  void SetUp() override {
    desk().simDisplays().attach(1, Rect(0, 0, 1440, 900));
    // Display 2 starts at x 1440, where display 1 ends, and reaches x 3360, so a window's x tells
    // which display a test expects.
    desk().simDisplays().attach(2, Rect(1440, 0, 1920, 1080));
    editorWindow = ax().addWindow(kEditorPid, Rect(100, 100, 800, 600));
    writerWindow = ax().addWindow(kWriterPid, Rect(1600, 50, 640, 480));
    ax().activate(kEditorPid, false);
    sim.launch();
  }

  platform::sim::SimWindows::WindowId editorWindow = 0;
  platform::sim::SimWindows::WindowId writerWindow = 0;
};

TEST_F(StatusItemControllerTracking, TheApplicationInFrontAtLaunchIsTrackedWithItsHotKeys) {
  StatusItemController& c = controller();
  ASSERT_TRUE(c.currentApplication());
  EXPECT_EQ(c.currentApplication()->processIdentifier, kEditorPid);
  ASSERT_TRUE(c.windowElement());
  EXPECT_EQ(c.windowRect(), Rect(100, 100, 800, 600));
  ASSERT_TRUE(c.currentDisplay());
  EXPECT_EQ(c.currentDisplay()->displayId(), 1u);
  EXPECT_EQ(ax().subscriptionCount(), 3);
  // The four default states' shortcuts, Option-1 to Option-4.
  for (const std::uint32_t key : {18u, 19u, 20u, 21u})
    EXPECT_TRUE(desk().simKeyGrabs().isGrabbed(key, platform::kHotKeyOption)) << key;
}

TEST_F(StatusItemControllerTracking, OwnActivationLeavesThePictureAndTheHotKeys) {
  StatusItemController& c = controller();
  const auto app = c.appElement();
  const auto window = c.windowElement();
  const auto display = c.currentDisplay();
  // Launch has already installed hot keys. Emptying the manager first means that key events found
  // after the activation were installed by it.
  sim.carbonEventManager().removeAllEvents();
  activate(kOwnPid);
  EXPECT_EQ(c.currentApplication()->processIdentifier, kEditorPid);
  EXPECT_EQ(c.appElement(), app);
  EXPECT_EQ(c.windowElement(), window);
  EXPECT_EQ(c.currentDisplay(), display);
  EXPECT_EQ(c.windowRect(), Rect(100, 100, 800, 600));
  EXPECT_TRUE(sim.carbonEventManager().allKeyEvents().empty()) << "hot keys were installed";
  // An explicit refresh while this application is in front changes nothing either.
  c.updateApplicationTracking();
  EXPECT_EQ(c.windowElement(), window);
}

TEST_F(StatusItemControllerTracking, ExactlyThreeObserversAfterAnySwitchesNoneWithoutAWindow) {
  StatusItemController& c = controller();
  // Five rounds make a leak visible: an observer left behind by a switch would push the count past
  // 3. A round ends on the Editor, so its frame and display 1 are what remains for the windowless
  // application below.
  for (int i = 0; i < 5; ++i) {
    activate(kWriterPid);
    EXPECT_EQ(c.currentApplication()->processIdentifier, kWriterPid);
    EXPECT_EQ(c.windowRect(), Rect(1600, 50, 640, 480));
    EXPECT_EQ(c.currentDisplay()->displayId(), 2u);
    activate(kEditorPid);
    EXPECT_EQ(ax().subscriptionCount(), 3);
  }
  EXPECT_TRUE(c.previousAppElement() == nullptr && c.previousWindowElement() == nullptr);

  // No window: no element and no observers, while the frame and display of the last
  // window stay.
  activate(kEmptyPid);
  EXPECT_EQ(c.currentApplication()->processIdentifier, kEmptyPid);
  EXPECT_EQ(c.windowElement(), nullptr);
  EXPECT_EQ(ax().subscriptionCount(), 0);
  EXPECT_EQ(c.windowRect(), Rect(100, 100, 800, 600));
  ASSERT_TRUE(c.currentDisplay());
  EXPECT_EQ(c.currentDisplay()->displayId(), 1u);
}

TEST_F(StatusItemControllerTracking, MovesResizesAndMainWindowChangesRefreshThePicture) {
  StatusItemController& c = controller();
  // x 1500 lies past 1440, so the move also changes the display. The resize that follows must keep
  // the new origin.
  ax().moveWindow(editorWindow, {1500, 200});
  settle();
  EXPECT_EQ(c.windowRect(), Rect(1500, 200, 800, 600));
  EXPECT_EQ(c.currentDisplay()->displayId(), 2u);
  ax().resizeWindow(editorWindow, {300, 200});
  settle();
  EXPECT_EQ(c.windowRect(), Rect(1500, 200, 300, 200));

  // A new main window rebuilds the picture around the focused one.
  const auto second = ax().addWindow(kEditorPid, Rect(10, 20, 400, 300));
  // Focus moves first: the rebuild set off by the main-window change takes the focused window, so
  // the reverse order could pick the old one.
  ax().focusWindow(second);
  ax().setMainWindow(second);
  settle();
  EXPECT_EQ(c.windowRect(), Rect(10, 20, 400, 300));
  EXPECT_EQ(c.currentDisplay()->displayId(), 1u);
  EXPECT_EQ(ax().subscriptionCount(), 3);
}

TEST_F(StatusItemControllerTracking, AWindowOffEveryDisplayBelongsToTheNearestOne) {
  // Display 2 ends at x 3360, 1640 short of the window, and display 1 at 1440, 3560 short of it,
  // so display 2 is the nearest.
  ax().moveWindow(editorWindow, {5000, 100});
  settle();
  EXPECT_EQ(controller().windowRect(), Rect(5000, 100, 800, 600));
  ASSERT_NE(controller().currentDisplay(), nullptr);
  EXPECT_EQ(controller().currentDisplay()->displayId(), 2u);
}

// Does without the fixture, whose SetUp would put the Editor in front. The Editor has a window
// before launch but is not activated, so a window alone must not start the tracking.
TEST(StatusItemControllerLaunch, NothingInFrontAtLaunchTracksNothingUntilAnActivation) {
  ControllerDesktop d;
  d.desk().simDisplays().attach(1, Rect(0, 0, 1440, 900));
  d.ax().addWindow(ControllerDesktop::kEditorPid, Rect(0, 30, 500, 400));
  d.sim.launch();
  EXPECT_FALSE(d.controller().currentApplication());
  EXPECT_TRUE(d.sim.carbonEventManager().allKeyEvents().empty());
  d.activate(ControllerDesktop::kEditorPid);
  EXPECT_EQ(d.controller().windowRect(), Rect(0, 30, 500, 400));
  EXPECT_FALSE(d.sim.carbonEventManager().allKeyEvents().empty());
}

TEST(StatusItemControllerLaunch, CallbacksFindingTheControllerGoneDoNothing) {
  ControllerDesktop d;
  d.desk().simDisplays().attach(1, Rect(0, 0, 1440, 900));
  const auto window = d.ax().addWindow(ControllerDesktop::kEditorPid, Rect(0, 30, 500, 400));
  d.ax().activate(ControllerDesktop::kEditorPid, false);
  // Made here and not by launch(), so that the test can drop the last strong reference. It
  // therefore sets the application and builds the elements itself.
  auto controller = std::make_shared<StatusItemController>();
  controller->setCurrentApplication(d.desk().workspace().frontmostApplication());
  controller->updateApplicationTrackingElements();
  // The elements, with their observers, outlive the controller.
  const auto app = controller->appElement();
  const auto element = controller->windowElement();
  ASSERT_TRUE(app && element);
  // Expiry after reset() proves that neither the elements nor their observers own the controller;
  // a strong capture in a callback would keep it alive.
  const std::weak_ptr<StatusItemController> weak = controller;
  controller.reset();
  EXPECT_TRUE(weak.expired()) << "a callback holds the controller";
  d.ax().moveWindow(window, {40, 50});
  d.ax().setMainWindow(window);
  ControllerDesktop::settle();
  // Three live observers show that the move and the main-window change still had subscriptions to
  // reach, so the test does not pass for lack of them.
  EXPECT_EQ(d.ax().subscriptionCount(), 3);
}

TEST_F(StatusItemControllerTracking, AWindowOpenedLaterIsNoticedAtTheNextRefreshOnly) {
  activate(kEmptyPid);
  ASSERT_EQ(controller().windowElement(), nullptr);
  // With no window there are no observers, so nothing reports the new one, and the Editor's frame
  // stays until the explicit refresh looks again.
  ax().addWindow(kEmptyPid, Rect(30, 60, 300, 200));
  settle();
  EXPECT_EQ(controller().windowElement(), nullptr);
  EXPECT_EQ(controller().windowRect(), Rect(100, 100, 800, 600));
  controller().updateApplicationTracking();
  EXPECT_EQ(controller().windowRect(), Rect(30, 60, 300, 200));
  EXPECT_EQ(ax().subscriptionCount(), 3);
}

}  // namespace
