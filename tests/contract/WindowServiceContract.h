#pragma once

// The typed window and key-grab services (platform/WindowService.h, KeyGrabService.h) as
// every backend answers them, run on each desktop through its driver (DesktopDriver.h).
// Only the platform's own interfaces are used: no application objects run. Include this
// header in exactly one file of a test binary and instantiate WindowServiceContractTest
// there with a factory of drivers.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "DesktopDriver.h"
#include "platform/HotKeyModifiers.h"
#include "platform/KeyGrabService.h"
#include "platform/Platform.h"
#include "platform/WindowService.h"

namespace contract {

class WindowServiceContractTest : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override { driver_ = GetParam().makeDriver(); }
  void TearDown() override { driver_.reset(); }

  platform::WindowService& windows() { return driver_->platform().windows(); }
  platform::KeyGrabService& grabs() { return driver_->platform().keyGrabs(); }
  // A new window, once the service has its application in front.
  DesktopDriver::WindowId frontWindow(Size size, bool fixedSize = false) {
    const DesktopDriver::WindowId id = driver_->makeWindow(size, fixedSize);
    EXPECT_TRUE(eventually([&] {
      const auto front = windows().frontApplication();
      return front && front->processIdentifier == driver_->pidOf(id);
    })) << "the new window's application never came to the front";
    return id;
  }
  // Asks for `frame` and waits for the answer; the answers, in the order they came.
  std::vector<std::optional<Rect>> moveResize(DesktopDriver::WindowId id, const Rect& frame) {
    auto answers = std::make_shared<std::vector<std::optional<Rect>>>();
    windows().moveResize(id, frame,
                         [answers](std::optional<Rect> got) { answers->push_back(got); });
    EXPECT_TRUE(eventually([&] { return !answers->empty(); })) << "moveResize never answered";
    driver_->settle();
    return *answers;
  }
  static int count(const std::vector<platform::WindowChange>& changes,
                   platform::WindowChange change) {
    return static_cast<int>(std::count(changes.begin(), changes.end(), change));
  }

  std::unique_ptr<DesktopDriver> driver_;
};

TEST_P(WindowServiceContractTest, ANewWindowIsTheFrontApplicationsWithItsFrameAndOwner) {
  const auto first = frontWindow({400, 300});
  const std::int32_t pid = driver_->pidOf(first);
  const auto front = windows().frontApplication();
  ASSERT_TRUE(front);
  EXPECT_FALSE(front->identity.isEmpty());
  EXPECT_FALSE(front->name.isEmpty());
  EXPECT_TRUE(windows().isRunning(pid));
  EXPECT_EQ(windows().focusedWindow(pid), platform::WindowId{first});
  EXPECT_TRUE(windows().exists(first));
  EXPECT_EQ(windows().processOf(first), pid);
  EXPECT_TRUE(windows().title(first));
  EXPECT_EQ(windows().frame(first), driver_->frameOf(first));
  EXPECT_TRUE(windows().canMove(first));
  EXPECT_TRUE(windows().canResize(first));
  EXPECT_EQ(windows().resizeIncrements(first), Size{});

  // The snapshot of a press says the same in one go.
  platform::FocusSnapshot snapshot = windows().focusSnapshot();
  ASSERT_TRUE(snapshot.application);
  EXPECT_EQ(snapshot.application->processIdentifier, pid);
  EXPECT_EQ(snapshot.application->identity, front->identity);
  EXPECT_EQ(snapshot.window, platform::WindowId{first});
  EXPECT_EQ(snapshot.frame, driver_->frameOf(first));
  EXPECT_EQ(snapshot.resizeIncrements, Size{});

  // Behind another application, the first one's focused window is still its own.
  const auto second = frontWindow({300, 200});
  EXPECT_EQ(windows().focusedWindow(pid), platform::WindowId{first});
  snapshot = windows().focusSnapshot();
  EXPECT_EQ(snapshot.window, platform::WindowId{second});
  EXPECT_EQ(snapshot.frame, driver_->frameOf(second));

  driver_->destroy(first);
  ASSERT_TRUE(eventually([&] { return !driver_->frameOf(first); }));
  EXPECT_FALSE(windows().exists(first));
  EXPECT_FALSE(windows().frame(first));
  EXPECT_FALSE(windows().title(first));
  EXPECT_EQ(windows().processOf(first), -1);
  EXPECT_FALSE(windows().canMove(first));
}

TEST_P(WindowServiceContractTest, MoveResizeIsOneRequestAnsweredOnceWithTheFrameGot) {
  const auto id = frontWindow({400, 300});
  const Rect target{250, 120, 640, 480};
  const auto answers = moveResize(id, target);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0], target);
  EXPECT_EQ(driver_->frameOf(id), target);
  EXPECT_EQ(windows().frame(id), target);
  EXPECT_EQ(driver_->moveResizeRequests(id), 1);

  // A frame that is no frame, and a window that went, are answered with none.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(moveResize(id, {nan, 0, 100, 100}), std::vector<std::optional<Rect>>{std::nullopt});
  EXPECT_EQ(driver_->moveResizeRequests(id), 1);
  driver_->destroy(id);
  ASSERT_TRUE(eventually([&] { return !driver_->frameOf(id); }));
  EXPECT_EQ(moveResize(id, target), std::vector<std::optional<Rect>>{std::nullopt});
}

TEST_P(WindowServiceContractTest, AMaximizedWindowLeavesThatStateAndTakesTheFrame) {
  const auto id = frontWindow({400, 300});
  driver_->maximize(id);
  ASSERT_TRUE(eventually([&] { return driver_->isMaximized(id); }));
  const Rect target{200, 150, 500, 400};
  const auto answers = moveResize(id, target);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0], target);
  EXPECT_FALSE(driver_->isMaximized(id));
  EXPECT_EQ(driver_->frameOf(id), target);
  EXPECT_EQ(driver_->moveResizeRequests(id), 1);
}

TEST_P(WindowServiceContractTest, AFixedSizeWindowCannotBeResizedAndTheAnswerIsWhatItGot) {
  const auto id = frontWindow({300, 200}, true);
  EXPECT_TRUE(windows().canMove(id));
  EXPECT_FALSE(windows().canResize(id));
  // Whether a desktop keeps the size asked of such a window is its own affair (some do
  // not): the answer is the frame the window got.
  const auto answers = moveResize(id, {300, 250, 700, 500});
  ASSERT_EQ(answers.size(), 1u);
  ASSERT_TRUE(answers[0]);
  EXPECT_EQ(answers[0]->origin, (Point{300, 250}));
  EXPECT_EQ(answers[0], driver_->frameOf(id));
}

TEST_P(WindowServiceContractTest, ChangesAreReportedWhoeverMakesThemUntilTheWindowGoes) {
  const auto id = frontWindow({400, 300});
  std::vector<platform::WindowChange> changes;
  auto subscription = windows().subscribeChanges(
      id, [&changes](platform::WindowChange change) { changes.push_back(change); });
  driver_->moveElsewhere(id, {500, 300});
  EXPECT_TRUE(eventually([&] { return count(changes, platform::WindowChange::Moved) > 0; }));
  driver_->settle();
  EXPECT_EQ(count(changes, platform::WindowChange::Resized), 0);

  // A move of ours is told once, as the move and the resize it makes, whatever the
  // desktop's steps on the way: here out of a maximized state first.
  driver_->maximize(id);
  ASSERT_TRUE(eventually([&] { return driver_->isMaximized(id); }));
  driver_->settle();
  changes.clear();
  moveResize(id, {200, 100, 500, 350});
  EXPECT_EQ(count(changes, platform::WindowChange::Moved), 1);
  EXPECT_EQ(count(changes, platform::WindowChange::Resized), 1);

  changes.clear();
  driver_->destroy(id);
  EXPECT_TRUE(eventually([&] { return !changes.empty(); }));
  driver_->settle();
  EXPECT_EQ(changes, std::vector<platform::WindowChange>{platform::WindowChange::Destroyed});
}

TEST_P(WindowServiceContractTest, FocusChangesAreToldWithTheApplicationAndActivateMovesTheFocus) {
  const auto first = frontWindow({300, 200});
  std::vector<std::int32_t> focused;
  auto subscription = windows().subscribeFocusChanges(
      [&focused](std::int32_t application) { focused.push_back(application); });
  const auto second = frontWindow({300, 200});
  EXPECT_TRUE(eventually(
      [&] { return std::count(focused.begin(), focused.end(), driver_->pidOf(second)) > 0; }));
  // Our own request, as a click on the window would.
  EXPECT_TRUE(windows().activate(first));
  EXPECT_TRUE(eventually([&] {
    const auto front = windows().frontApplication();
    return front && front->processIdentifier == driver_->pidOf(first) && !focused.empty() &&
           focused.back() == driver_->pidOf(first);
  }));
  EXPECT_EQ(windows().focusSnapshot().window, platform::WindowId{first});
  driver_->destroy(first);
  ASSERT_TRUE(eventually([&] { return !driver_->frameOf(first); }));
  EXPECT_FALSE(windows().activate(first));
}

TEST_P(WindowServiceContractTest, AGrabSaysWhyItFails) {
  // A combination no desktop of the suite uses itself.
  const platform::KeyCombination held{
      28, platform::kHotKeyCmd | platform::kHotKeyControl | platform::kHotKeyShift};  // '8'
  driver_->grabElsewhere(held.keyCode, held.modifiers);
  EXPECT_EQ(grabs().grab(held), platform::GrabResult::HeldByAnotherProgram);
  EXPECT_TRUE(grabs().isHeldByAnotherProgram(held));
  EXPECT_FALSE(grabs().isHeldByRunningInstance(held));
  driver_->releaseElsewhere(held.keyCode, held.modifiers);
  EXPECT_TRUE(eventually([&] { return grabs().grab(held) == platform::GrabResult::Grabbed; }));
  EXPECT_EQ(grabs().grab(held), platform::GrabResult::Grabbed);  // held already
  EXPECT_FALSE(grabs().isHeldByAnotherProgram(held));            // by us

  const platform::KeyCombination missing{driver_->missingKeyCode(), platform::kHotKeyOption};
  EXPECT_EQ(grabs().grab(missing), platform::GrabResult::NoSuchKey);
  EXPECT_FALSE(grabs().isHeldByAnotherProgram(missing));
  grabs().release(held);
}

TEST_P(WindowServiceContractTest, APressOfAGrabbedCombinationIsReportedUntilReleased) {
  frontWindow({300, 200});
  const platform::KeyCombination optionTwo{19, platform::kHotKeyOption};
  std::vector<platform::KeyCombination> pressed;
  auto subscription = grabs().subscribePresses(
      [&pressed](platform::KeyCombination combination) { pressed.push_back(combination); });
  ASSERT_EQ(grabs().grab(optionTwo), platform::GrabResult::Grabbed);
  driver_->pressHotKey(19, platform::kHotKeyOption);
  ASSERT_TRUE(eventually([&] { return !pressed.empty(); }));
  EXPECT_EQ(pressed, std::vector<platform::KeyCombination>{optionTwo});
  driver_->pressHotKey(19, platform::kHotKeyOption | platform::kHotKeyShift);  // not grabbed
  driver_->settle();
  EXPECT_EQ(pressed.size(), 1u);

  grabs().release(optionTwo);
  driver_->settle();
  driver_->pressHotKey(19, platform::kHotKeyOption);
  driver_->settle();
  EXPECT_EQ(pressed.size(), 1u);
}

}  // namespace contract
