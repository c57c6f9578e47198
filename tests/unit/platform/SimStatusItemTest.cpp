/*
 * Checks the simulated status item on its own and then through the platform's current service. A
 * bare SimStatusItem starts hidden; the tests give it a menu, a host geometry and a visible flag,
 * and read back what it reports. Clicks enter through click() and come out at the subscribed
 * listeners, for as long as their Subscription objects live. The last test sets the item of a live
 * SimDesktop against the service that answers when there is no desktop.
 */
#include "platform/sim/SimStatusItem.h"

#include <gtest/gtest.h>

#include <QMenu>
#include <memory>
#include <vector>

#include "platform/Platform.h"
#include "platform/sim/SimDesktop.h"

namespace {

using platform::StatusItemActivation;
using platform::Subscription;
using platform::sim::SimStatusItem;

TEST(SimStatusItem, RecordsTheMenuSoItsActionsCanBeRead) {
  SimStatusItem item;
  EXPECT_TRUE(item.menuActionTexts().isEmpty());
  QMenu menu;
  menu.addAction(QStringLiteral("Save Window Position"));
  menu.addSeparator();
  menu.addAction(QStringLiteral("Quit"));
  item.setMenu(&menu);
  EXPECT_EQ(item.menu(), &menu);
  // The separator counts as an entry with an empty text, so two actions and one separator give
  // three entries, in menu order.
  EXPECT_EQ(item.menuActionTexts(), (QStringList{QStringLiteral("Save Window Position"), QString(),
                                                 QStringLiteral("Quit")}));
  // The menu is the caller's: deleting it leaves no dangling menu behind.
  auto owned = std::make_unique<QMenu>();
  item.setMenu(owned.get());
  owned.reset();
  EXPECT_EQ(item.menu(), nullptr);
  EXPECT_TRUE(item.menuActionTexts().isEmpty());
}

TEST(SimStatusItem, GeometryOnlyWhileShownOnAHost) {
  SimStatusItem item;
  item.setHostGeometry(Rect(100, 0, 24, 24));
  EXPECT_EQ(item.geometry(), std::nullopt) << "hidden";
  item.setVisible(true);
  EXPECT_EQ(item.geometry(), Rect(100, 0, 24, 24));
  item.setHostGeometry(std::nullopt);
  EXPECT_EQ(item.geometry(), std::nullopt) << "the host reports none";
  // A geometry is set again first, so that the missing host alone can explain the empty result
  // below.
  item.setHostGeometry(Rect(5, 6, 7, 8));
  item.setAvailable(false);
  EXPECT_EQ(item.geometry(), std::nullopt) << "no host";
  EXPECT_EQ(item.trayHost(), std::nullopt);
  EXPECT_FALSE(item.isAvailable());
}

TEST(SimStatusItem, ClicksReachEveryListenerWithTheirReason) {
  SimStatusItem item;
  std::vector<std::pair<int, StatusItemActivation>> seen;
  // Declared ahead of the first listener, whose lambda captures it by reference, and filled only
  // once that listener is registered.
  std::unique_ptr<Subscription> second;
  const auto first = item.subscribeActivations([&](StatusItemActivation r) {
    seen.emplace_back(1, r);
    // A listener that ends another one's subscription: that one is skipped this round.
    if (r == StatusItemActivation::MiddleClick) second.reset();
  });
  second = item.subscribeActivations([&](StatusItemActivation r) { seen.emplace_back(2, r); });

  EXPECT_FALSE(item.click(StatusItemActivation::Trigger)) << "a hidden item cannot be clicked";
  EXPECT_TRUE(seen.empty());
  item.setVisible(true);
  EXPECT_TRUE(item.click(StatusItemActivation::Trigger));
  EXPECT_TRUE(item.click(StatusItemActivation::Context));
  EXPECT_TRUE(item.click(StatusItemActivation::MiddleClick));
  EXPECT_TRUE(item.click(StatusItemActivation::DoubleClick));
  // The refused click adds nothing; Trigger and Context reach both listeners, MiddleClick and
  // DoubleClick only the first: 2 + 2 + 1 + 1 = 6 entries.
  const std::vector<std::pair<int, StatusItemActivation>> expected{
      {1, StatusItemActivation::Trigger},     {2, StatusItemActivation::Trigger},
      {1, StatusItemActivation::Context},     {2, StatusItemActivation::Context},
      {1, StatusItemActivation::MiddleClick}, {1, StatusItemActivation::DoubleClick}};
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(item.listenerCount(), 1U);
}

TEST(SimStatusItem, ASubscriptionMayOutliveTheItem) {
  // Declared outside the block, so the item is destroyed first.
  std::unique_ptr<Subscription> subscription;
  {
    SimStatusItem item;
    subscription = item.subscribeActivations([](StatusItemActivation) {});
  }
  subscription.reset();  // must not touch the item that is gone
}

TEST(SimStatusItem, IsTheSimulatedDesktopsAndHeadlessHasNone) {
  {
    platform::sim::SimDesktop desktop;
    // Addresses are compared: the service must be the desktop's own item.
    EXPECT_EQ(&platform::Platform::current().statusItem(), &desktop.simStatusItem());
  }
  // Without a backend: no host, nothing shown, and setting it does nothing.
  platform::StatusItemService& none = platform::Platform::current().statusItem();
  QMenu menu;
  none.setMenu(&menu);
  none.setVisible(true);
  EXPECT_FALSE(none.isAvailable());
  EXPECT_FALSE(none.isVisible());
  EXPECT_EQ(none.menu(), nullptr);
  EXPECT_EQ(none.geometry(), std::nullopt);
  EXPECT_EQ(none.trayHost(), std::nullopt);
}

}  // namespace
