#include <gtest/gtest.h>

#include <cmath>

#include "PanewardFixture.h"
#include "geometry/GeometryText.h"

// The real binary sends the focused window to the next monitor: with the state shortcuts
// when the user allows it ("AllowMoveWindow") and the window already has that state, and
// with the move shortcut through every monitor in turn, scaled to each one's size. The
// window is the test client, which takes any size, so frames compare to the pixel.
namespace {

// The default states: Alt+1 "Full Screen", Alt+3 "Centered Medium", Alt+4 "Centered Small".
constexpr double kFull = 1.0, kMedium = 0.8, kSmall = 0.65;

std::string text(const Rect& r) { return NSStringFromRect(r).toStdString(); }

struct Allowed {
  const char* name;
  bool allow;
};

class AllowMoveWindow : public PanewardFixture, public ::testing::WithParamInterface<Allowed> {
 protected:
  const Rect left{0, 0, 1440, 900};
  const Rect right{1440, 0, 1920, 1080};

  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(startDesktop());  // monitors L 1440 × 900 and R 1920 × 1080
    setUserDefault(QStringLiteral("AllowMoveWindow"), GetParam().allow);
    ASSERT_TRUE(startFocusedTestWindow(QStringLiteral("400x300+100+100")));
    ASSERT_NO_FATAL_FAILURE(startPaneward());
  }
  // Presses the keys and expects the frame of the state at `scale` on `display`.
  void expectState(const char* keys, const Rect& display, double scale) {
    const Rect wanted = centred(display, scale);
    EXPECT_TRUE(
        pressAndWait(QString::fromLatin1(keys), [&](const Rect& f) { return near(f, wanted); }))
        << keys << ": " << text(frame()) << ", wanted " << text(wanted);
  }
};

// A second press of a state's shortcut finds the window in that state: allowed, it goes to
// the next monitor with the state; not allowed, it stays. A following Alt+3 shows where it
// is, as it sizes the window on its own monitor.
TEST_P(AllowMoveWindow, ASecondPressOfAStateMovesTheWindowOnlyWhenAllowed) {
  const bool allow = GetParam().allow;
  expectState("alt+4", left, kSmall);
  expectState("alt+4", allow ? right : left, kSmall);
  expectState("alt+3", allow ? right : left, kMedium);
  // A window that fills its monitor, given the state that fills it, the same.
  expectState("alt+1", allow ? right : left, kFull);
  expectState("alt+1", left, kFull);  // allowed: from the last monitor to the first
  expectState("alt+3", left, kMedium);
  EXPECT_EQ(paneward.state(), QProcess::Running);
}

INSTANTIATE_TEST_SUITE_P(Setting, AllowMoveWindow,
                         ::testing::Values(Allowed{"On", true}, Allowed{"Off", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// An xterm, which the manager sizes in whole character cells, so that its frame falls short
// of the state's: the state shortcuts still know the state it has, and a window left on a
// monitor that went away is brought back onto the one that is left.
class XtermOnTwoMonitors : public PanewardFixture {
 protected:
  const Rect left{0, 0, 1440, 900};
  const Rect right{1440, 0, 1920, 1080};

  void startOn(const char* geometry) {
    ASSERT_NO_FATAL_FAILURE(startDesktop());  // monitors L 1440 × 900 and R 1920 × 1080
    setUserDefault(QStringLiteral("AllowMoveWindow"), true);
    ASSERT_TRUE(startFocusedXterm(QString::fromLatin1(geometry)))
        << "xterm never showed or never became the focused window";
    ASSERT_NO_FATAL_FAILURE(startPaneward());
  }
  // The position to the pixel, the size within one character cell below the one asked for.
  static bool inCells(const Rect& actual, const Rect& wanted) {
    constexpr double kCell = 24;
    const auto size = [](double got, double want) { return got <= want + 1 && got > want - kCell; };
    return std::abs(actual.x() - wanted.x()) <= 1 && std::abs(actual.y() - wanted.y()) <= 1 &&
           size(actual.width(), wanted.width()) && size(actual.height(), wanted.height());
  }
  void expectCenteredLarge(const Rect& display) {
    const Rect wanted = centred(display, kLarge);
    EXPECT_TRUE(
        pressAndWait(QStringLiteral("alt+2"), [&](const Rect& f) { return inCells(f, wanted); }))
        << text(frame()) << ", wanted " << text(wanted);
  }
  static constexpr double kLarge = 0.9;  // Alt+2 "Centered Large"
};

// Alt+2 three times: L, then R (the xterm has the state, a few pixels short), then L again.
TEST_F(XtermOnTwoMonitors, EachPressOfTheStateItHasMovesTheXtermOn) {
  ASSERT_NO_FATAL_FAILURE(startOn("80x24+150+120"));
  expectCenteredLarge(left);
  expectCenteredLarge(right);
  expectCenteredLarge(left);
  EXPECT_EQ(paneward.state(), QProcess::Running);
}

// The xterm's monitor is unplugged while it is on it: Alt+2 sizes it on the monitor left.
// Some managers (icewm, openbox) pull such a window back onto a monitor themselves; others
// (fluxbox, xfwm4) leave it where it was, on the X screen but on no monitor.
TEST_F(XtermOnTwoMonitors, AStateRescuesTheXtermFromAMonitorThatWentAway) {
  ASSERT_NO_FATAL_FAILURE(startOn("80x24+1600+120"));
  ASSERT_TRUE(right.contains(frame().origin)) << text(frame());
  ASSERT_TRUE(desktop.removeMonitor(QStringLiteral("R")));
  expectCenteredLarge(left);
  EXPECT_EQ(paneward.state(), QProcess::Running);
}

// The move shortcut (Ctrl+Alt+N, stored in the user defaults before the start) takes the
// window round three monitors of different sizes, side by side in this order, keeping its
// offset from the monitor's corner and its size in proportion to each monitor.
class MoveToNextDisplay : public PanewardFixture {
 protected:
  const std::vector<Rect> monitors{{0, 0, 1280, 1024}, {1280, 0, 1024, 768}, {2304, 0, 1056, 1080}};

  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(startDesktop());
    ASSERT_TRUE(desktop.setMonitors({{QStringLiteral("A"), 1280, 1024, 0, 0},
                                     {QStringLiteral("B"), 1024, 768, 1280, 0},
                                     {QStringLiteral("C"), 1056, 1080, 2304, 0}}));
    setUserDefault(QStringLiteral("MoveToNextWindowKeyEventKeyCode"), 45);  // N
    setUserDefault(QStringLiteral("MoveToNextWindowKeyEventKeyModifiers"), 0xC0000);
    ASSERT_TRUE(startFocusedTestWindow(QStringLiteral("500x400+150+120")));
    ASSERT_NO_FATAL_FAILURE(startPaneward());
  }
};

TEST_F(MoveToNextDisplay, TheMoveShortcutCyclesThroughThreeMonitorsScalingTheFrame) {
  // Twice round: the second time from the frames the first round left.
  for (int step = 0; step < 6; ++step) {
    const Rect& from = monitors[step % 3];
    const Rect& to = monitors[(step + 1) % 3];
    const Rect before = frame();
    ASSERT_TRUE(from.contains(before.origin)) << step << ": " << text(before);
    const Rect wanted = moved(before, from, to);
    ASSERT_TRUE(
        pressAndWait(QStringLiteral("ctrl+alt+n"), [&](const Rect& f) { return near(f, wanted); }))
        << "step " << step << ": " << text(before) << " moved to " << text(frame()) << ", wanted "
        << text(wanted);
  }
  EXPECT_EQ(paneward.state(), QProcess::Running);
}

}  // namespace
