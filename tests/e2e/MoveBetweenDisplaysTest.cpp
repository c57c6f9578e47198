#include <gtest/gtest.h>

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
