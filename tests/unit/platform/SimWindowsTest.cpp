/*
 * Checks how simulated windows hold to their size limits, answer once they are gone, and announce
 * changes. State changes at once, but answers and change notices are queued, so the tests read the
 * frame directly and call processEvents() before looking at what the callbacks collected. Both
 * tests remove windows along the way to see what still gets through afterwards.
 */
#include "platform/sim/SimWindows.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include "platform/sim/SimDesktop.h"

namespace {

using namespace platform;
using platform::sim::SimDesktop;

// The simulated owner takes what it is given within its size limits, and a window that
// vanished answers nothing, never stale data.
TEST(SimWindows, OwnerClampsSizesAndVanishedWindowsAnswerNothing) {
  SimDesktop desk;
  auto& windows = desk.simWindows();
  windows.addApplication(100, "org.example.editor", "Editor");
  const auto id = windows.addWindow(100, {0, 0, 400, 300});
  windows.setMinSize(id, {200, 150});
  // A maximum of 0 leaves that side unlimited, so here the width stops at 800 and the height has a
  // minimum but no maximum.
  windows.setMaxSize(id, {800, 0});

  std::vector<std::optional<Rect>> answers;
  // The width of 1000 is cut to 800 and the height of 100 raised to 150, while the origin is taken
  // as given. The answer carries the frame reached, not the one asked for.
  windows.moveResize(id, {5, 5, 1000, 100}, [&](std::optional<Rect> f) { answers.push_back(f); });
  EXPECT_EQ(windows.window(id)->frame, Rect(5, 5, 800, 150));
  EXPECT_TRUE(answers.empty());  // answered on a later turn
  QCoreApplication::processEvents();
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0], Rect(5, 5, 800, 150));
  // A negative width is raised to the minimum of 200; the height of 5000 passes.
  windows.resizeWindow(id, {-5, 5000});
  EXPECT_EQ(windows.window(id)->frame.size, Size(200, 5000));

  windows.removeWindow(id);
  EXPECT_FALSE(windows.exists(id));
  EXPECT_FALSE(windows.frame(id));
  EXPECT_EQ(windows.processOf(id), -1);
  EXPECT_FALSE(windows.canMove(id));
  // The callback still runs for a window that is gone, with an empty answer, so a caller waiting
  // for it is not left hanging.
  windows.moveResize(id, {1, 1, 10, 10}, [&](std::optional<Rect> f) { answers.push_back(f); });
  QCoreApplication::processEvents();
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_FALSE(answers[1]);

  // A window of an earlier desktop means nothing to this one.
  WindowId stale = 0;
  {
    SimDesktop earlier;
    earlier.simWindows().addApplication(100, "a", "A");
    stale = earlier.simWindows().addWindow(100, {0, 0, 1, 1});
  }
  windows.addWindow(100, {0, 0, 1, 1});
  // Both desktops have a pid 100 with a window of the same frame, yet the id from the other one
  // stays unknown.
  EXPECT_FALSE(windows.exists(stale));
}

TEST(SimWindows, ChangesReachTheWindowsSubscribersOnALaterTurn) {
  SimDesktop desk;
  auto& windows = desk.simWindows();
  windows.addApplication(100, "org.example.editor", "Editor");
  const auto first = windows.addWindow(100, {0, 0, 400, 300});
  const auto second = windows.addWindow(100, {0, 0, 400, 300});
  std::vector<WindowChange> changes;
  std::vector<std::int32_t> focus;
  auto changed = windows.subscribeChanges(first, [&](WindowChange c) { changes.push_back(c); });
  auto focused = windows.subscribeFocusChanges([&](std::int32_t pid) { focus.push_back(pid); });

  // Origin and width both differ from {0, 0, 400, 300}, so one call gives two notices, the move
  // before the resize.
  windows.setFrame(first, {1, 1, 500, 300});
  windows.moveWindow(second, {9, 9});  // not watched
  windows.setMainWindow(second);
  EXPECT_TRUE(changes.empty());
  QCoreApplication::processEvents();
  EXPECT_EQ(changes, (std::vector{WindowChange::Moved, WindowChange::Resized}));
  // Focus is reported by the pid of the owning application, not by window.
  EXPECT_EQ(focus, std::vector<std::int32_t>{100});

  windows.removeWindow(first);
  changed.reset();  // dropped before delivery: nothing arrives
  windows.removeWindow(second);
  QCoreApplication::processEvents();
  EXPECT_EQ(changes.size(), 2u);
  // The one left is the focus subscription.
  EXPECT_EQ(windows.subscriptionCount(), 1);
}

}  // namespace
