#include <gtest/gtest.h>

#include "ControllerDesktop.h"
#include "app/AppDelegate.h"
#include "core/Model.h"
#include "core/QuartzDisplay.h"
#include "core/WindowState.h"

namespace {

using platform::sim::SimWindows;

class StatusItemControllerApply : public ::testing::Test, protected ControllerDesktop {
 protected:
  // The window is made before launch, so the controller tracks it from the start.
  SimWindows::WindowId launchWith(const Rect& frame) {
    const SimWindows::WindowId id = ax().addWindow(kEditorPid, frame);
    ax().activate(kEditorPid, false);
    sim.launch();
    return id;
  }
  Rect frameOf(SimWindows::WindowId id) { return ax().window(id)->frame; }
  std::shared_ptr<WindowState> defaultState(const QString& name) {
    for (const auto& s : *sim.model().defaultWindowStates())
      if (s->windowStateName() == name) return s;
    return nullptr;
  }
  std::shared_ptr<QuartzDisplay> display(std::uint32_t id) {
    return QuartzDisplay::initWithCGDirectDisplayId(id);
  }
  int beeps() { return desk().simSounds().beeps(); }
};

// A rect is full when x and width match the display, y is just below the menu bar and the height
// is at most 30 short, or when it equals the bounds. On display 1 the bar is 23 high, so y is 50 +
// 23 = 73 and 870 passes where 869 fails. On display 2 it is 32 high, so y is 82.
TEST_F(StatusItemControllerApply, FullScreenTestTakesTheMenuBarAndThirtyPointsOfHeight) {
  desk().simDisplays().attach(1, Rect(100, 50, 1440, 900));
  desk().simDisplays().attach(2, Rect(1540, 50, 1920, 1080));
  desk().simDisplays().setMenuBarHeight(2, 32);
  sim.launch();
  struct Case {
    std::uint32_t display;
    Rect rect;
    bool full;
  };
  const Case cases[] = {
      {1, Rect(100, 73, 1440, 875), true},    // 25 short of the display
      {1, Rect(100, 73, 1440, 870), true},    // 30 short
      {1, Rect(100, 73, 1440, 869), false},   // 31 short
      {1, Rect(100, 73, 1440, 1200), true},   // taller is fine
      {1, Rect(100, 50, 1440, 900), true},    // the bounds exactly
      {1, Rect(100, 50, 1440, 899), false},   // not below the menu bar, not the bounds
      {1, Rect(101, 73, 1440, 875), false},   // off by a point sideways
      {1, Rect(100, 73, 1439, 875), false},   // narrower
      {2, Rect(1540, 82, 1920, 1060), true},  // that display's own menu bar
      {2, Rect(1540, 73, 1920, 1060), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(controller().isRectFullscreen(c.rect, display(c.display)), c.full)
        << c.display << " " << c.rect.x() << "," << c.rect.y() << " " << c.rect.width() << "x"
        << c.rect.height();
  }
  // Without a display the answer is true, at least for an empty rect.
  EXPECT_TRUE(controller().isRectFullscreen(Rect(), nullptr));
}

// A, B, C is the order of attaching. From left to right the cycle would be the same, but a window
// off every display tells the two apart: it goes to A, where left to right would start with C.
TEST_F(StatusItemControllerApply, NextDisplayCyclesInScreenOrder) {
  desk().simDisplays().attach(1, Rect(0, 0, 1440, 900));       // A, the main display
  desk().simDisplays().attach(2, Rect(1440, 0, 1920, 1080));   // B
  desk().simDisplays().attach(3, Rect(-1280, 0, 1280, 1024));  // C
  sim.launch();
  StatusItemController& c = controller();
  const auto next = [&c](Rect r) {
    const auto d = c.getNextDisplayForWindowRect(r);
    return d ? d->displayId() : 0u;
  };
  EXPECT_EQ(next(Rect(-1000, 10, 200, 200)), 1u);   // C → A
  EXPECT_EQ(next(Rect(10, 10, 200, 200)), 2u);      // A → B
  EXPECT_EQ(next(Rect(1500, 10, 200, 200)), 3u);    // B → C
  // A spans x from 0 up to but not including 1440, so this rect lies on B and the next display is
  // C.
  EXPECT_EQ(next(Rect(1440, 0, 2, 2)), 3u);         // the left edge belongs to B
  EXPECT_EQ(next(Rect(5000, 5000, 200, 200)), 1u);  // off every display → the first
  desk().simDisplays().detach(2);
  desk().simDisplays().detach(3);
  EXPECT_EQ(next(Rect(10, 10, 200, 200)), 0u);  // one display: none
}

TEST_F(StatusItemControllerApply, MoveScalesOffsetAndSizeInSinglePrecision) {
  desk().simDisplays().attach(1, Rect(0, 0, 1440, 900));
  desk().simDisplays().attach(2, Rect(1440, 0, 1920, 1080));
  const auto window = launchWith(Rect(100, 100, 800, 600));
  controller().moveToNextDisplay();
  const Rect f = frameOf(window);
  EXPECT_EQ(f.x(), double(1573.3334f));
  EXPECT_EQ(f.y(), double(120.00001f));
  EXPECT_EQ(f.width(), double(1066.6667f));
  EXPECT_EQ(f.height(), 720.0);
  // The whole frame in one request.
  ASSERT_EQ(ax().requests().size(), 1u);
  EXPECT_EQ(ax().requests()[0].frame, f);
  EXPECT_EQ(usage(), QStringList{"MoveToNextDisplay"});
  EXPECT_EQ(beeps(), 0);
}

TEST_F(StatusItemControllerApply, MoveFillsTheNextDisplayWithAFullScreenWindow) {
  desk().simDisplays().attach(1, Rect(0, 0, 1440, 900));
  desk().simDisplays().attach(2, Rect(1440, 0, 1920, 1080));
  // Counts as full: y is 23, the menu bar's height, and 877 is 23 short of 900. Plain scaling
  // would give a height of 1052.4, but the window gets the whole next display. Its new frame
  // equals that display's bounds, so it is full there too and the second move fills the first
  // display.
  const auto window = launchWith(Rect(0, 23, 1440, 877));
  controller().moveToNextDisplay();
  EXPECT_EQ(frameOf(window), Rect(1440, 0, 1920, 1080));
  // Tracking is not refreshed by the move: the move notices bring the new frame.
  settle();
  controller().moveToNextDisplay();
  EXPECT_EQ(frameOf(window), Rect(0, 0, 1440, 900));
}

// Displays L, M and R side by side; the window was on R when R was unplugged (or lies off
// every display): the move takes it from the nearest display, pulled inside that one, to
// the next display of the cycle, which for a corner on no display is the first.
TEST(StatusItemControllerMoveOffDisplays, AWindowOnNoDisplayMovesFromTheNearestOne) {
  struct Case {
    const char* what;
    Rect window;
    bool tracked;  // tracked before R went, so the tracked display is the gone one
    Rect expected;
  };
  const Case cases[] = {
      // Pulled inside M at (2560, 100), then scaled from M (1920 × 1080) onto L.
      {"tracked on R, R unplugged",
       {3500, 100, 800, 600},
       true,
       {840, 100 * 900.0 / 1080, 600, 500}},
      {"right of every display", {5000, 100, 800, 600}, false, {840, 100 * 900.0 / 1080, 600, 500}},
      // Nearest to L, pulled into its corner, and L is the next display too.
      {"far up and left", {-3000, -3000, 640, 480}, false, {0, 0, 640, 480}},
      // Larger than its nearest display: pulled in at that display's size.
      {"larger than M", {4000, 0, 2000, 1200}, false, {0, 0, 1440, 900}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ControllerDesktop d;
    d.desk().simDisplays().attach(1, Rect(0, 0, 1440, 900));
    d.desk().simDisplays().attach(2, Rect(1440, 0, 1920, 1080));
    d.desk().simDisplays().attach(3, Rect(3360, 0, 1280, 1024));
    const Rect start = c.tracked ? Rect(3500, 100, 800, 600) : c.window;
    const auto window = d.ax().addWindow(ControllerDesktop::kEditorPid, start);
    d.ax().activate(ControllerDesktop::kEditorPid, false);
    d.sim.launch();
    d.desk().simDisplays().detach(3);
    d.controller().moveToNextDisplay();
    const Rect f = d.ax().window(window)->frame;
    EXPECT_NEAR(f.x(), c.expected.x(), 1e-3);
    EXPECT_NEAR(f.y(), c.expected.y(), 1e-3);
    EXPECT_NEAR(f.width(), c.expected.width(), 1e-3);
    EXPECT_NEAR(f.height(), c.expected.height(), 1e-3);
    EXPECT_EQ(d.desk().simSounds().beeps(), 0);
  }
}

TEST_F(StatusItemControllerApply, MoveRefusesWithOneDisplayOrAFixedWindow) {
  desk().simDisplays().attach(1, Rect(0, 0, 1440, 900));
  const auto window = launchWith(Rect(100, 100, 800, 600));
  controller().moveToNextDisplay();
  EXPECT_EQ(beeps(), 1);
  EXPECT_TRUE(ax().requests().empty());
  EXPECT_TRUE(usage().isEmpty());

  desk().simDisplays().attach(2, Rect(1440, 0, 1920, 1080));
  ax().setSizeSettable(window, false);
  controller().moveToNextDisplay();
  EXPECT_EQ(beeps(), 2);
  EXPECT_TRUE(ax().requests().empty());
  EXPECT_TRUE(usage().isEmpty());
}

// "Full Screen" on a window that already fills its display: with "AllowMoveWindow" and two
// displays it goes to the next display; otherwise it stays on its own.
TEST(StatusItemControllerApplyFull, FullScreenOnAFullWindowMovesOnlyWhenAllowedWithTwoDisplays) {
  struct Case {
    bool allow;
    bool twoDisplays;
    Rect expected;
  };
  const Case cases[] = {
      {true, true, Rect(1440, 0, 1920, 1080)},
      {false, true, Rect(0, 0, 1440, 900)},
      {true, false, Rect(0, 0, 1440, 900)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(QStringLiteral("allow %1, %2 display(s)")
                     .arg(c.allow)
                     .arg(c.twoDisplays ? 2 : 1)
                     .toStdString());
    // Each row gets a fresh desktop, since launch, the model's setting, the usage events and the
    // beeps would otherwise carry over.
    ControllerDesktop d;
    d.desk().simDisplays().attach(1, Rect(0, 0, 1440, 900));
    if (c.twoDisplays) d.desk().simDisplays().attach(2, Rect(1440, 0, 1920, 1080));
    const auto window = d.ax().addWindow(ControllerDesktop::kEditorPid, Rect(0, 23, 1440, 880));
    d.ax().activate(ControllerDesktop::kEditorPid, false);
    d.sim.launch();
    d.sim.model().setAllowsMoveWindow(c.allow);
    std::shared_ptr<WindowState> full;
    for (const auto& s : *d.sim.model().defaultWindowStates())
      if (s->windowStateName() == QLatin1String("Full Screen")) full = s;
    ASSERT_TRUE(full);
    d.controller().applyWindowStateToActiveWindow(full);
    EXPECT_EQ(d.ax().window(window)->frame, c.expected);
    // Even in the row where the window changes displays, the event is ApplyWindowState and not
    // MoveToNextDisplay.
    EXPECT_EQ(d.usage(), QStringList{"ApplyWindowState"});
    EXPECT_EQ(d.desk().simSounds().beeps(), 0);
  }
}

TEST_F(StatusItemControllerApply, AStateTheWindowHasAlreadySendsItOnWhenAllowed) {
  desk().simDisplays().attach(1, Rect(0, 0, 1440, 900));
  desk().simDisplays().attach(2, Rect(1440, 0, 1920, 1080));
  const auto window = launchWith(Rect(100, 100, 800, 600));
  sim.model().setAllowsMoveWindow(true);
  auto state = WindowState::windowStateIsDefault(false, true);
  // The state describes exactly the frame and display the window already has, so applying it in
  // place would change nothing. On the next display x is 1440 + 133.33, given as 1573, y is 120 -
  // 23 = 97 and the height is 720 + 23 = 743.
  state->setOriginalWindowRect(Rect(100, 100, 800, 600));
  state->setOriginalQuartzDisplayBounds(Rect(0, 0, 1440, 900));
  controller().applyWindowStateToActiveWindow(state);
  // Mapped onto the next display: scaled, moved up by the menu bar and grown by it.
  EXPECT_EQ(frameOf(window), Rect(1573, 97, 800.0 * 1920 / 1440, 600.0 * 1080 / 900 + 23));
}

// Displays L, M and R side by side; the window was on R when R was unplugged: states apply
// on the nearest display left, M, even with "AllowMoveWindow" on; pressed again, the state
// the window now has sends it on to L.
TEST_F(StatusItemControllerApply, AStateOnAWindowLeftOnAnUnpluggedDisplayAppliesOnTheNearest) {
  desk().simDisplays().attach(1, Rect(0, 0, 1440, 900));
  desk().simDisplays().attach(2, Rect(1440, 0, 1920, 1080));
  desk().simDisplays().attach(3, Rect(3360, 0, 1280, 1024));
  const Rect onR(3500, 100, 800, 600);
  const auto window = launchWith(onR);
  sim.model().setAllowsMoveWindow(true);
  auto capturedOnR = WindowState::windowStateIsDefault(false, true);
  capturedOnR->setOriginalWindowRect(onR);
  capturedOnR->setOriginalQuartzDisplayBounds(Rect(3360, 0, 1280, 1024));
  desk().simDisplays().detach(3);
  const auto large = defaultState(QStringLiteral("Centered Large"));
  struct Case {
    const char* what;
    std::shared_ptr<WindowState> state;
    Rect expected;
  };
  const Case cases[] = {
      {"default", large, {1536, 54, 1728, 972}},
      // Mapped from R onto M: x = 140 / 1280 × 1920 + 1440, y = round(100 / 1024 × 1080) − 23.
      {"custom", capturedOnR, {1650, 82, 1200, 600.0 / 1024 * 1080 + 23}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ax().setFrame(window, onR);
    controller().applyWindowStateToActiveWindow(c.state);
    EXPECT_EQ(frameOf(window), c.expected);
  }
  // Onto L: x = round(140 / 1280 × 1440), y = round(100 / 1024 × 900) − 23.
  controller().applyWindowStateToActiveWindow(capturedOnR);
  EXPECT_EQ(frameOf(window).origin, (Point{158, 65}));
  EXPECT_EQ(beeps(), 0);
}

// "AllowMoveWindow" on: a window whose frame is the state's as far as it can take it (its
// size steps plus 2 pixels on each edge) has the state, and goes on to the next display.
TEST_F(StatusItemControllerApply, AWindowHasAStateWithinItsSizeStepsAndTwoPixels) {
  desk().simDisplays().attach(1, Rect(0, 0, 1440, 900));
  desk().simDisplays().attach(2, Rect(1440, 0, 1920, 1080));
  const auto window = launchWith(Rect(100, 100, 800, 600));
  sim.model().setAllowsMoveWindow(true);
  const auto large = defaultState(QStringLiteral("Centered Large"));  // (72, 45, 1296, 810)
  struct Case {
    const char* what;
    Size steps;
    Rect frame;
    bool moves;
  };
  // clang-format off
  const Case cases[] = {
      {"exact",                    {0, 0},  {72, 45, 1296, 810},     true},
      {"2 px on every edge",       {0, 0},  {74, 43, 1294, 812},     true},
      {"3 px narrower",            {0, 0},  {72, 45, 1293, 810},     false},
      {"3 px to the left",         {0, 0},  {69, 45, 1296, 810},     false},
      {"cells short, as a terminal", {6, 13}, {72, 45, 1292, 800},   true},
      {"8 px narrower in 6 px cells", {6, 13}, {72, 45, 1288, 810},  true},
      {"9 px narrower in 6 px cells", {6, 13}, {72, 45, 1287, 810},  false},
      {"16 px shorter in 13 px cells", {6, 13}, {72, 45, 1296, 794}, false},
      {"15 px lower in 13 px cells", {6, 13}, {72, 60, 1296, 810},   true},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ax().setResizeIncrements(window, Size());
    ax().setFrame(window, c.frame);
    ax().setResizeIncrements(window, c.steps);
    controller().applyWindowStateToActiveWindow(large);
    const auto on = QuartzDisplay::initWithPoint(frameOf(window).origin);
    ASSERT_NE(on, nullptr);
    EXPECT_EQ(on->displayId(), c.moves ? 2u : 1u);
  }
  // Not allowed: a window that has the state stays.
  sim.model().setAllowsMoveWindow(false);
  ax().setFrame(window, Rect(72, 45, 1292, 800));
  controller().applyWindowStateToActiveWindow(large);
  EXPECT_EQ(frameOf(window).origin, (Point{72, 45}));
}

// Unlike moveToNextDisplay(), which sends no usage event when it refuses, applying a state reports
// the event along with the beep.
TEST_F(StatusItemControllerApply, AFixedWindowBeepsAndTheUsageEventIsSentAnyway) {
  desk().simDisplays().attach(1, Rect(0, 0, 1440, 900));
  const auto window = launchWith(Rect(100, 100, 800, 600));
  ax().setPositionSettable(window, false);
  controller().applyWindowStateToActiveWindow(defaultState(QStringLiteral("Centered Small")));
  EXPECT_EQ(beeps(), 1);
  EXPECT_EQ(usage(), QStringList{"ApplyWindowState"});
  EXPECT_EQ(frameOf(window), Rect(100, 100, 800, 600));
}

TEST_F(StatusItemControllerApply, WithoutTrustItPromptsComesForwardAndDoesNothingElse) {
  desk().simDisplays().attach(1, Rect(0, 0, 1440, 900));
  const auto window = launchWith(Rect(100, 100, 800, 600));
  ax().setTrusted(false);
  // Taken after launch, so that prompts from starting up do not count. Coming forward shows as a
  // launch of the application's own bundle path.
  const int prompts = ax().promptCount();
  controller().applyWindowStateToActiveWindow(defaultState(QStringLiteral("Centered Small")));
  EXPECT_EQ(ax().promptCount(), prompts + 1);
  EXPECT_EQ(desk().simWorkspace().launched(), QStringList{desk().identity().bundlePath()});
  EXPECT_EQ(beeps(), 0);
  EXPECT_TRUE(usage().isEmpty());
  EXPECT_EQ(frameOf(window), Rect(100, 100, 800, 600));
}

TEST_F(StatusItemControllerApply, ApplyRefreshesTheTrackingFirst) {
  desk().simDisplays().attach(1, Rect(0, 0, 1440, 900));
  launchWith(Rect(100, 100, 800, 600));
  // Another application comes to the front without a notice reaching the controller.
  const auto writer = ax().addWindow(kWriterPid, Rect(10, 40, 300, 200));
  // The controller still tracks the Editor's window at this point. Had it not looked again before
  // applying, the Editor would fill the display and the Writer's window would stay at 10, 40.
  ax().activate(kWriterPid, false);
  controller().applyWindowStateToActiveWindow(defaultState(QStringLiteral("Full Screen")));
  EXPECT_EQ(frameOf(writer), Rect(0, 0, 1440, 900));
}

}  // namespace
