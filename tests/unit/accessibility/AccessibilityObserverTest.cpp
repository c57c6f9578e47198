/*
 * Follows accessibility notifications from a change in the simulated window system to an
 * observer's callback, and checks who keeps an observer alive and subscribed. An observer is made
 * for one notification name and subscribes when it is added to an element. Changes are queued, so
 * the tests make a change, turn the event loop with runLoop() and then look at the recorded
 * deliveries. Removing the observer, adding it to another element or dropping the element ends the
 * subscription, which the simulator's subscription count makes visible.
 */
#include "accessibility/AccessibilityObserver.h"

#include <gtest/gtest.h>
#include <QCoreApplication>

#include "accessibility/AccessibilityElement.h"
#include "accessibility/AccessibilityHelper.h"
#include "platform/sim/SimDesktop.h"

namespace {

using platform::sim::SimDesktop;
using platform::sim::SimWindows;

// Plain pointers, used to compare identity: a recorded delivery must not keep an observer or
// element alive, since some tests depend on their being released.
struct Delivery {
  AccessibilityObserver* observer;
  AccessibilityElement* element;
  QString notification;
};

// One application (pid 100) with two windows; the first is focused and main.
class AccessibilityObserverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ax().addApplication(100, "org.example.editor", "Editor");
    first = ax().addWindow(100, {0, 0, 400, 300});
    second = ax().addWindow(100, {500, 0, 400, 300});
    app = AccessibilityHelper::applicationElementFromPid(desk.windows(), 100);
    win = AccessibilityElement::elementWithAXUIElementRef(desk.windows(),
                                                          AXUIElement::windowWithId(first));
  }
  SimWindows& ax() { return desk.simWindows(); }

  // The callback captures the fixture and appends to deliveries in order of arrival. The caller
  // may keep the returned observer or leave the element as its owner.
  std::shared_ptr<AccessibilityObserver> recorder(const char* notification) {
    return AccessibilityObserver::observerForNotification(
        notification, [this](const auto& o, const auto& e, const QString& n) {
          deliveries.push_back({o.get(), e.get(), n});
        });
  }
  // Handles the events pending now and returns; it does not wait for later ones.
  static void runLoop() { QCoreApplication::processEvents(); }

  // Declared first, so it outlives the elements below that were made from its windows().
  SimDesktop desk;
  SimWindows::WindowId first = 0, second = 0;
  std::shared_ptr<AccessibilityElement> app, win;
  std::vector<Delivery> deliveries;
};

TEST_F(AccessibilityObserverTest, NotificationsArriveOnALaterTurnWithTheAttachedElement) {
  const auto moved = recorder(NSAccessibilityWindowMovedNotification);
  const auto resized = recorder(NSAccessibilityWindowResizedNotification);
  const auto mainChanged = recorder(NSAccessibilityMainWindowChangedNotification);
  win->addObserver(moved);
  win->addObserver(resized);
  app->addObserver(mainChanged);
  // Adding an observer also sets its link back to the element.
  EXPECT_EQ(moved->element(), win);
  EXPECT_EQ(ax().subscriptionCount(), 3);

  ax().moveWindow(first, {10, 10});
  ax().setMainWindow(second);
  // Nothing is delivered from inside the calls that made the changes.
  EXPECT_TRUE(deliveries.empty());
  runLoop();
  // Two changes, two deliveries, in the order they were made; the resize observer stays silent
  // because a move keeps the size.
  ASSERT_EQ(deliveries.size(), 2u);
  EXPECT_EQ(deliveries[0].observer, moved.get());
  EXPECT_EQ(deliveries[0].element, win.get());
  EXPECT_EQ(deliveries[0].notification, "AXWindowMoved");
  EXPECT_EQ(deliveries[1].observer, mainChanged.get());
  EXPECT_EQ(deliveries[1].element, app.get());

  // A write through the bridge is a move and a resize like any other.
  deliveries.clear();
  // The size changes and the origin does not, so the move observer has nothing to report.
  win->setNSValue(BoxedValue::valueWithSize({200, 100}), NSAccessibilitySizeAttribute);
  ax().moveWindow(second, {0, 0});  // not observed
  runLoop();
  ASSERT_EQ(deliveries.size(), 1u);
  EXPECT_EQ(deliveries[0].notification, "AXWindowResized");
}

TEST_F(AccessibilityObserverTest, MenuTrackingHoldsDeliveriesUntilItEnds) {
  // The test keeps no pointer to this observer, so the delivery at the end also shows that the
  // element keeps it alive.
  win->addObserver(recorder(NSAccessibilityWindowMovedNotification));
  ax().setMenuTracking(true);
  ax().moveWindow(first, {10, 10});
  runLoop();
  EXPECT_TRUE(deliveries.empty());
  ax().setMenuTracking(false);
  // Ending the tracking delivers nothing by itself; the held notification still waits for the next
  // turn of the loop.
  EXPECT_TRUE(deliveries.empty());
  runLoop();
  EXPECT_EQ(deliveries.size(), 1u);
}

TEST_F(AccessibilityObserverTest, RemovingObserversUninstallsThem) {
  // A notification the bridge does not deliver subscribes to nothing.
  for (const char* n : {"AXWindowMoved", "AXWindowResized", "AXTitleChanged"})
    win->addObserver(recorder(n));
  // Three observers but two subscriptions: the one for AXTitleChanged stays in the element's list
  // without being installed.
  ASSERT_EQ(ax().subscriptionCount(), 2);
  EXPECT_EQ(win->observers().size(), 3u);
  win->removeAllObservers();
  EXPECT_TRUE(win->observers().empty());
  EXPECT_EQ(ax().subscriptionCount(), 0);
  // Removing again from an empty list is harmless.
  win->removeAllObservers();
  EXPECT_TRUE(win->observers().empty());

  // A notification already queued is not delivered once its observer is gone.
  const auto moved = recorder(NSAccessibilityWindowMovedNotification);
  win->addObserver(moved);
  ax().moveWindow(first, {10, 10});
  // The move is already queued here, so the removal has to stop a pending delivery as well as
  // future ones.
  win->removeObserver(moved);
  EXPECT_FALSE(moved->isInstalled());
  runLoop();
  EXPECT_TRUE(deliveries.empty());

  // Dropping the element detaches what it owns.
  win->addObserver(moved);
  // Frees the element, as the fixture held its last owner. The observer lives on through the
  // test's own pointer, now uninstalled and with no element.
  win.reset();
  EXPECT_EQ(ax().subscriptionCount(), 0);
  EXPECT_EQ(moved->element(), nullptr);
}

TEST_F(AccessibilityObserverTest, ObserverMovedToAnotherElementBelongsToThatOneOnly) {
  const auto other = AccessibilityElement::elementWithAXUIElementRef(
      desk.windows(), AXUIElement::windowWithId(second));
  const auto moved = recorder(NSAccessibilityWindowMovedNotification);
  win->addObserver(moved);
  // Adding it here takes it out of the first element's list, so the count stays at 1 instead of
  // rising to 2.
  other->addObserver(moved);
  EXPECT_TRUE(win->observers().empty());
  EXPECT_EQ(ax().subscriptionCount(), 1);
  // The previous element can no longer tear down the new subscription.
  win->removeAllObservers();
  // Both windows move, but the one delivery is for the second, where the observer now belongs.
  ax().moveWindow(first, {1, 1});
  ax().moveWindow(second, {600, 0});
  runLoop();
  ASSERT_EQ(deliveries.size(), 1u);
  EXPECT_EQ(deliveries[0].element, other.get());
}

TEST_F(AccessibilityObserverTest, ObserverOfAVanishedWindowStaysUninstalled) {
  ax().removeWindow(first);
  const auto moved = recorder(NSAccessibilityWindowMovedNotification);
  // Subscribing fails because the window is gone, yet the element still lists the observer.
  win->addObserver(moved);
  EXPECT_FALSE(moved->isInstalled());
  EXPECT_EQ(win->observers().size(), 1u);
  EXPECT_EQ(ax().subscriptionCount(), 0);
}

// The tracking code rebuilds everything from inside a callback: the running observer is
// detached and the element owning it is dropped before the callback returns.
TEST_F(AccessibilityObserverTest, CallbackMayDetachItselfAndDropItsElement) {
  int calls = 0;
  // Watches the observer without owning it, to show at the end that it was freed.
  std::weak_ptr<AccessibilityObserver> watched;
  {
    // The inner block drops this pointer, leaving the element as the observer's owner when the
    // callback runs.
    auto self = AccessibilityObserver::observerForNotification(
        NSAccessibilityMainWindowChangedNotification,
        [&](const std::shared_ptr<AccessibilityObserver>& o,
            const std::shared_ptr<AccessibilityElement>& e, const QString& n) {
          ++calls;
          // Removes the running observer from its owner; the next line drops the fixture's pointer
          // to the element. The shared pointers passed as arguments are what the checks below go
          // through.
          e->removeAllObservers();
          app.reset();
          // Both are still usable here.
          EXPECT_EQ(o->notification(), n);
          EXPECT_TRUE(e->observers().empty());
          EXPECT_FALSE(o->isInstalled());
        });
    watched = self;
    app->addObserver(self);
  }
  // The first window starts as main, so going to the second and back makes two real changes.
  ax().setMainWindow(second);
  ax().setMainWindow(first);  // a second notification, queued behind the first
  runLoop();
  // The second notification is dropped because the first callback detached its observer.
  EXPECT_EQ(calls, 1);
  // Once the callback has returned, nothing holds the observer any more.
  EXPECT_TRUE(watched.expired());
  EXPECT_EQ(ax().subscriptionCount(), 0);
}

}  // namespace
