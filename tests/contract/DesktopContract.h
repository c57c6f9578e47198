/*
 * Acts on a desktop from outside, as users and other programs do, and checks that the
 * application's accessibility, workspace, hot-key, keyboard and display objects report the same as
 * the desktop itself. A test runs on a fresh driver with an Application built on that driver's
 * platform. Effects may arrive late, so tests poll with eventually() for what must happen and call
 * settle() before asserting that a count has not grown further. Callbacks write into locals of the
 * test, which therefore have to outlive the subscriptions and pending requests.
 */
#pragma once

// Behaviour every backend of the platform seam shares, written once and run on each
// desktop through a small driver (DesktopDriver.h): the simulated desktop in the unit
// tests, a real X server in the end-to-end tests. Include this header in exactly one file
// of a test binary and instantiate DesktopContractTest there with a factory of drivers.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "DesktopDriver.h"
#include "accessibility/AccessibilityElement.h"
#include "accessibility/AccessibilityHelper.h"
#include "accessibility/AccessibilityObserver.h"
#include "accessibility/BoxedValue.h"
#include "app/Application.h"
#include "geometry/Rect.h"
#include "platform/KeyboardLayout.h"
#include "platform/Platform.h"
#include "shortcuts/CarbonEventManager.h"
#include "shortcuts/CarbonKeyEvent.h"

namespace contract {

class DesktopContractTest : public ::testing::TestWithParam<Backend> {
 protected:
  // The application's objects live on the driver's desktop, and go before it.
  void SetUp() override {
    driver_ = GetParam().makeDriver();
    application_ = std::make_unique<Application>(driver_->platform());
  }
  void TearDown() override {
    application_.reset();
    driver_.reset();
  }
  // Asks the window service afresh on every call and may return null, which is why tests call it
  // inside eventually() and check the result before using it.
  std::shared_ptr<AccessibilityElement> focusedWindow() {
    return AccessibilityHelper::focusedWindowForApplicationFromSystemElement(
        driver_->platform().windows());
  }
  static QString attr(const char* name) { return QString::fromLatin1(name); }
  // Position and size are two separate reads, so a frame that is still changing can come out
  // mixed; none when either attribute is missing.
  std::optional<Rect> axFrame(const std::shared_ptr<AccessibilityElement>& w) {
    const auto p = w->NSValueForAttribute(attr(NSAccessibilityPositionAttribute));
    const auto s = w->NSValueForAttribute(attr(NSAccessibilitySizeAttribute));
    if (!p || !s) return std::nullopt;
    return Rect(p->pointValue().x, p->pointValue().y, s->sizeValue().width, s->sizeValue().height);
  }

  std::unique_ptr<DesktopDriver> driver_;
  std::unique_ptr<Application> application_;
};

TEST_P(DesktopContractTest, FocusedWindowIsTheFrontWindowWithItsFrameAndOwner) {
  const auto id = driver_->makeWindow({400, 300}, false);
  std::shared_ptr<AccessibilityElement> window;
  // Waits for the owner's pid and not just for some window, since the focus may reach the service
  // after makeWindow() returns. It is an assertion because the lines below dereference the window.
  ASSERT_TRUE(eventually([&] {
    window = focusedWindow();
    return window && window->pid() == driver_->pidOf(id);
  }));
  EXPECT_TRUE(window->actsAsRole(attr(NSAccessibilityWindowRole)));
  const auto app = AccessibilityHelper::applicationFromSystemElement(driver_->platform().windows());
  ASSERT_NE(app, nullptr);
  EXPECT_EQ(app->pid(), driver_->pidOf(id));
  EXPECT_EQ(axFrame(window), driver_->frameOf(id));
  const auto front = driver_->platform().workspace().frontmostApplication();
  ASSERT_TRUE(front);
  EXPECT_EQ(front->processIdentifier, driver_->pidOf(id));
}

TEST_P(DesktopContractTest, WrittenFrameReachesTheDesktop) {
  const auto id = driver_->makeWindow({400, 300}, false);
  std::shared_ptr<AccessibilityElement> window;
  ASSERT_TRUE(eventually([&] { return (window = focusedWindow()) != nullptr; }));
  ASSERT_TRUE(window->areAttributesSettable(
      {attr(NSAccessibilityPositionAttribute), attr(NSAccessibilitySizeAttribute)}));
  const Rect target{250, 120, 640, 480};
  std::optional<Rect> got;
  // Kept apart from `got`, because an answer of none would look the same as no answer yet.
  bool answered = false;
  window->setFrame(target, [&](std::optional<Rect> frame) {
    got = frame;
    answered = true;
  });
  // Checked on the desktop first and through the element next: the write has to arrive, and a
  // later read has to show it instead of an older value.
  EXPECT_TRUE(eventually([&] { return driver_->frameOf(id) == target; }))
      << "frame " << driver_->frameOf(id).value_or(Rect{}).x() << ", "
      << driver_->frameOf(id).value_or(Rect{}).y();
  EXPECT_TRUE(eventually([&] { return axFrame(window) == target; }));
  // The request is answered with the frame the window got.
  EXPECT_TRUE(eventually([&] { return answered; }));
  EXPECT_EQ(got, target);
}

TEST_P(DesktopContractTest, FixedSizeWindowReportsSizeNotSettable) {
  driver_->makeWindow({300, 200}, true);
  std::shared_ptr<AccessibilityElement> window;
  ASSERT_TRUE(eventually([&] { return (window = focusedWindow()) != nullptr; }));
  EXPECT_TRUE(window->isAttributeSettable(attr(NSAccessibilityPositionAttribute)));
  EXPECT_FALSE(window->isAttributeSettable(attr(NSAccessibilitySizeAttribute)));
}

TEST_P(DesktopContractTest, VanishedWindowIsAnInvalidElement) {
  const auto id = driver_->makeWindow({300, 200}, false);
  std::shared_ptr<AccessibilityElement> window;
  ASSERT_TRUE(eventually([&] { return (window = focusedWindow()) != nullptr; }));
  driver_->destroy(id);
  // The driver confirms that the window is gone before the element is questioned. The reads that
  // follow are not polled, so the element has to notice at once that its window no longer exists.
  ASSERT_TRUE(eventually([&] { return !driver_->frameOf(id); }));
  EXPECT_FALSE(window->NSValueForAttribute(attr(NSAccessibilitySizeAttribute)));
  EXPECT_FALSE(window->actsAsRole(attr(NSAccessibilityWindowRole)));
  bool answered = false;
  // Starts out holding a rectangle, so that finding it empty at the end proves the callback was
  // given none. Starting empty, the check would pass whatever happened.
  std::optional<Rect> got{Rect()};
  window->setFrame({10, 10, 100, 100}, [&](std::optional<Rect> frame) {
    got = frame;
    answered = true;
  });
  EXPECT_TRUE(eventually([&] { return answered; }));
  EXPECT_FALSE(got);
  EXPECT_EQ(window->pid(), -1);
}

TEST_P(DesktopContractTest, MovedNotificationAndActivationOfAnotherApplication) {
  const auto first = driver_->makeWindow({300, 200}, false);
  std::shared_ptr<AccessibilityElement> window;
  ASSERT_TRUE(eventually([&] {
    window = focusedWindow();
    return window && window->pid() == driver_->pidOf(first);
  }));
  int moved = 0;
  window->addObserver(AccessibilityObserver::observerForNotification(
      attr(NSAccessibilityWindowMovedNotification),
      [&moved](const auto&, const auto&, const QString&) { ++moved; }));
  driver_->moveElsewhere(first, {500, 300});
  // More than zero and not exactly one: this test does not limit how many notices a single move
  // may cause.
  EXPECT_TRUE(eventually([&] { return moved > 0; }));

  // Declared before the subscription, so it is destroyed after it and the callback has no chance
  // to write to a dead vector.
  std::vector<std::int32_t> activated;
  auto subscription = driver_->platform().workspace().subscribeActivations(
      [&activated](const platform::RunningApplication& app) {
        activated.push_back(app.processIdentifier);
      });
  const auto second = driver_->makeWindow({300, 200}, false);
  EXPECT_TRUE(eventually(
      [&] { return std::count(activated.begin(), activated.end(), driver_->pidOf(second)) > 0; }));
  driver_->focus(first);
  // Looks at the last entry, because the first application has to be the most recent one
  // activated, after the second window took the focus.
  EXPECT_TRUE(
      eventually([&] { return !activated.empty() && activated.back() == driver_->pidOf(first); }));
  // The observer's callback refers to the local `moved`, so it is taken off before that variable
  // goes out of scope.
  window->removeAllObservers();
}

TEST_P(DesktopContractTest, ActivatingAWindowBringsItsApplicationToTheFront) {
  const auto first = driver_->makeWindow({300, 200}, false);
  std::shared_ptr<AccessibilityElement> window;
  ASSERT_TRUE(eventually([&] {
    window = focusedWindow();
    return window && window->pid() == driver_->pidOf(first);
  }));
  // A second application has to be in front first; otherwise the activation below would have
  // nothing to change and the check would prove nothing.
  const auto second = driver_->makeWindow({300, 200}, false);
  platform::WorkspaceService& workspace = driver_->platform().workspace();
  ASSERT_TRUE(eventually([&] {
    const auto front = workspace.frontmostApplication();
    return front && front->processIdentifier == driver_->pidOf(second);
  }));
  // The return value only speaks for the request; the change of front application and focused
  // window is awaited separately.
  EXPECT_TRUE(window->activate());
  EXPECT_TRUE(eventually([&] {
    const auto front = workspace.frontmostApplication();
    const auto focused = focusedWindow();
    return front && front->processIdentifier == driver_->pidOf(first) && focused &&
           focused->pid() == driver_->pidOf(first);
  }));
  // An application element is no window; a window that went cannot be activated.
  const auto application =
      AccessibilityHelper::applicationFromSystemElement(driver_->platform().windows());
  ASSERT_TRUE(application);
  EXPECT_FALSE(application->activate());
  driver_->destroy(first);
  ASSERT_TRUE(eventually([&] { return !driver_->frameOf(first); }));
  EXPECT_FALSE(window->activate());
}

TEST_P(DesktopContractTest, HotKeyPressInvokesItsKeyEventOnceUntilRemoved) {
  driver_->makeWindow({300, 200}, false);
  // The event is handed a weak reference only, so this local is what keeps the target alive while
  // keys are pressed.
  auto target = std::make_shared<int>(0);
  auto event = CarbonKeyEvent::carbonEventWithKeyCode(19, platform::kModifierOption);  // Option-2
  int invoked = 0;
  event->setTarget(std::weak_ptr<void>(target),
                   [&invoked](const std::shared_ptr<void>&,
                              const std::shared_ptr<CarbonKeyEvent>&) { ++invoked; });
  application_->carbonEventManager()->addCarbonKeyEvent(event);
  driver_->pressHotKey(19, platform::kHotKeyOption);
  EXPECT_TRUE(eventually([&] { return invoked == 1; }));
  driver_->pressHotKey(19, platform::kHotKeyOption | platform::kHotKeyShift);  // another one
  application_->carbonEventManager()->removeCarbonKeyEvent(event);
  driver_->pressHotKey(19, platform::kHotKeyOption);
  // Of the three presses only the first may count: the second has Shift added and the third comes
  // after the removal. Settling gives a wrong call time to show up before the count is compared
  // with 1.
  driver_->settle();
  EXPECT_EQ(invoked, 1);
}

TEST_P(DesktopContractTest, HeldModifierKeysAreTheCurrentModifierFlags) {
  platform::KeyboardLayout& keyboard = driver_->platform().keyboardLayout();
  EXPECT_EQ(keyboard.currentModifierFlags(), 0u);
  // The steps cover adding a key (Option, then Option with Shift) and swapping the whole set: for
  // Control with Command, both earlier keys have to be released. The flags are compared without
  // polling, so they must be current as soon as holdModifiers() returns.
  const std::uint64_t held[] = {
      platform::kModifierOption,
      platform::kModifierOption | platform::kModifierShift,
      platform::kModifierControl | platform::kModifierCommand,
  };
  for (const std::uint64_t flags : held) {
    driver_->holdModifiers(flags);
    EXPECT_EQ(keyboard.currentModifierFlags(), flags) << std::hex << flags;
  }
  driver_->holdModifiers(0);
  EXPECT_EQ(keyboard.currentModifierFlags(), 0u);
}

TEST_P(DesktopContractTest, DisplayChangesAreAnnouncedOnceEach) {
  platform::DisplayService& displays = driver_->platform().displays();
  int changes = 0;
  std::vector<Rect> seen;  // bounds of the display list at each notice
  // Reads the display list inside the notice itself, which proves that the list is already up to
  // date when the change is announced. Clearing first leaves only the latest list in `seen`.
  auto subscription = displays.subscribeChanges([&] {
    ++changes;
    seen.clear();
    for (const platform::DisplayRecord& r :
         displays.displayRecords().value_or(std::vector<platform::DisplayRecord>{}))
      seen.push_back(r.bounds);
  });
  const Rect added{100, 50, 640, 480};
  const std::size_t before =
      displays.displayRecords().value_or(std::vector<platform::DisplayRecord>{}).size();
  driver_->attachDisplay(QStringLiteral("T"), added);
  ASSERT_TRUE(eventually([&] { return changes >= 1; }));
  EXPECT_EQ(seen.size(), before + 1);
  EXPECT_EQ(std::count(seen.begin(), seen.end(), added), 1);
  // The wait above ends at the first notice; settling lets a second one for the same change
  // arrive, which would make the count 2 and fail the test.
  driver_->settle();
  EXPECT_EQ(changes, 1);

  driver_->detachDisplay(QStringLiteral("T"));
  ASSERT_TRUE(eventually([&] { return changes >= 2; }));
  // With one display at the start, the list has 2 entries after attaching and 1 again after
  // detaching.
  EXPECT_EQ(seen.size(), before);
  EXPECT_EQ(std::count(seen.begin(), seen.end(), added), 0);
  driver_->settle();
  EXPECT_EQ(changes, 2);

  // No notice after the subscription is dropped.
  subscription.reset();
  // The same attach and detach that raised the count from 0 to 2 above now have to leave it at 2.
  driver_->attachDisplay(QStringLiteral("T"), added);
  driver_->settle();
  driver_->detachDisplay(QStringLiteral("T"));
  driver_->settle();
  EXPECT_EQ(changes, 2);
}

}  // namespace contract
