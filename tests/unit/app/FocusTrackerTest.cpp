#include "app/FocusTracker.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "ControllerDesktop.h"
#include "core/QuartzDisplay.h"

namespace {

// `changed` is what the open save popover follows: each observed change of the tracked
// window announces itself once the picture is fresh, and a refresh a caller asks for (an
// apply, the menu opening) never does.
TEST(FocusTracker, ObservedChangesAnnounceThemselvesAndRequestedRefreshesDoNot) {
  ControllerDesktop d;
  d.desk().simDisplays().attach(1, Rect(0, 0, 1440, 900));
  d.desk().simDisplays().attach(2, Rect(1440, 0, 1920, 1080));
  const auto window = d.ax().addWindow(ControllerDesktop::kEditorPid, Rect(100, 100, 800, 600));
  d.ax().activate(ControllerDesktop::kEditorPid, false);
  const auto tracker = std::make_shared<FocusTracker>();
  Rect seen;
  QSignalSpy changes(tracker.get(), &FocusTracker::changed);
  QObject::connect(tracker.get(), &FocusTracker::changed,
                   [&seen, &tracker] { seen = tracker->windowRect(); });
  tracker->updateApplicationTracking();
  EXPECT_EQ(changes.count(), 0);

  d.ax().moveWindow(window, {1500, 200});
  ControllerDesktop::settle();
  EXPECT_EQ(changes.count(), 1);
  EXPECT_EQ(seen, Rect(1500, 200, 800, 600));
  ASSERT_TRUE(tracker->currentDisplay());
  EXPECT_EQ(tracker->currentDisplay()->displayId(), 2u);

  d.ax().resizeWindow(window, {300, 200});
  ControllerDesktop::settle();
  EXPECT_EQ(changes.count(), 2);
  EXPECT_EQ(seen, Rect(1500, 200, 300, 200));

  const auto second = d.ax().addWindow(ControllerDesktop::kEditorPid, Rect(10, 20, 400, 300));
  d.ax().focusWindow(second);
  d.ax().setMainWindow(second);
  ControllerDesktop::settle();
  EXPECT_EQ(changes.count(), 3);
  EXPECT_EQ(seen, Rect(10, 20, 400, 300));

  tracker->updateApplicationTracking();
  tracker->updateWindowRect();
  EXPECT_EQ(changes.count(), 3);
}

}  // namespace
