/*
 * Exercises the simulated display list from both sides: the records and screens a caller asks for,
 * and the notices sent to subscribers. A subscriber reads the records again from inside its
 * notice, so the tests check when a notice arrives as well as how many there are. The last test
 * covers how long subscriptions live.
 */
#include "platform/sim/SimDisplays.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using platform::DisplayRecord;
using platform::sim::SimDisplays;

// A failed listing reads as an empty list here, so the test of that failure calls displayRecords
// itself.
std::vector<DisplayRecord> records(SimDisplays& displays) {
  return displays.displayRecords().value_or(std::vector<DisplayRecord>{});
}

TEST(SimDisplaysTest, EachChangeIsAnnouncedOnceAndWhatChangesNothingIsNot) {
  SimDisplays displays;
  int changes = 0;
  std::vector<DisplayRecord> seen;  // the records at the last notice
  // The returned handle has to be kept, since dropping it ends the notices.
  auto subscription = displays.subscribeChanges([&] {
    ++changes;
    seen = records(displays);
  });
  struct Step {
    const char* what;
    std::function<void()> act;
    bool announced;
  };
  // The steps share one display list and depend on their order. The second detach of 1 is silent
  // because the first removed it, and clear is announced because display 2 is still attached.
  const Step steps[] = {
      {"attach",
       [&] {
         displays.attach(1, {0, 0, 1440, 900});
       },
       true},
      {"attach another",
       [&] {
         displays.attach(2, {1440, 0, 1920, 1080});
       },
       true},
      {"move",
       [&] {
         displays.move(2, {-1920, 0});
       },
       true},
      {"move to where it is",
       [&] {
         displays.move(2, {-1920, 0});
       },
       false},
      {"move an unknown one",
       [&] {
         displays.move(9, {0, 0});
       },
       false},
      {"resize",
       [&] {
         displays.resize(2, {-1920, 0, 1280, 1024});
       },
       true},
      {"mirror", [&] { displays.mirror(2, 1); }, true},
      {"mirror onto an unknown one", [&] { displays.mirror(2, 9); }, false},
      {"make main", [&] { displays.setMain(2); }, true},
      {"make the main one main", [&] { displays.setMain(2); }, false},
      {"identity", [&] { displays.setIdentity(1, 12, 34, 0); }, true},
      {"menu bar (a panel, not a display)", [&] { displays.setMenuBarHeight(1, 30); }, false},
      {"detach", [&] { displays.detach(1); }, true},
      {"detach an unknown one", [&] { displays.detach(1); }, false},
      {"clear", [&] { displays.clear(); }, true},
      {"clear when empty", [&] { displays.clear(); }, false},
  };
  for (const Step& step : steps) {
    // Comparing with the count before the step catches a doubled notice as well as a missing one.
    const int before = changes;
    step.act();
    EXPECT_EQ(changes - before, step.announced ? 1 : 0) << step.what;
    // A notice comes after the change: the records it reads show it.
    if (step.announced) {
      EXPECT_EQ(seen, records(displays)) << step.what;
    }
  }
}

TEST(SimDisplaysTest, RecordsCarryMirrorsAndTheMainDisplay) {
  SimDisplays displays;
  displays.attach(1, {0, 0, 1440, 900}, {2880, 1800});
  displays.attach(2, {1440, 0, 1920, 1080});
  displays.mirror(2, 1);
  displays.setMain(2);
  const std::vector<DisplayRecord> list = records(displays);
  ASSERT_EQ(list.size(), 2u);
  // Display 2 was attached second but leads the list now that it is the main one.
  EXPECT_EQ(list[0].id, 2u);
  EXPECT_TRUE(list[0].main);
  EXPECT_EQ(list[0].mirrorOf, 1u);
  // Display 2 was attached at x 1440 and 1920 wide, yet as a mirror it reports the bounds of
  // display 1.
  EXPECT_EQ(list[0].bounds, (Rect{0, 0, 1440, 900}));
  EXPECT_FALSE(list[1].main);
  EXPECT_EQ(list[1].pixelsWide, 2880u);
  // The mirror has no screen; its primary leads the screens.
  const auto screens = displays.screens();
  ASSERT_EQ(screens.size(), 1u);
  EXPECT_EQ(screens[0].deviceDescription.value(QStringLiteral("NSScreenNumber")).toUInt(), 1u);
  EXPECT_EQ(displays.primaryDisplay(2), 1u);
  EXPECT_EQ(displays.primaryDisplay(7), 7u);  // unknown: itself

  displays.setListingFails(true);
  EXPECT_FALSE(displays.displayRecords());
  // Starts at 99 so that the 0 expected below can only come from the failing call, which must
  // still write its count.
  std::uint32_t count = 99;
  platform::DisplayId ids[4];
  EXPECT_EQ(displays.getActiveDisplayList(4, ids, &count), platform::kDisplayErrorFailure);
  EXPECT_EQ(count, 0u);
  EXPECT_TRUE(displays.screens().empty());
}

TEST(SimDisplaysTest, SubscriptionsEndWhenDroppedEvenDuringANoticeOrAfterTheService) {
  // Held by pointer so that the test can destroy the service while a subscription is still alive.
  auto displays = std::make_unique<SimDisplays>();
  int first = 0, second = 0;
  std::unique_ptr<platform::Subscription> other;
  // Subscribed first and called first: it drops the other subscription in the middle of the
  // notice, so second has to stay 0.
  auto subscription = displays->subscribeChanges([&] {
    ++first;
    other.reset();  // the other one is not called once dropped
  });
  other = displays->subscribeChanges([&] { ++second; });
  displays->attach(1, {0, 0, 100, 100});
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 0);
  subscription.reset();
  // Both subscriptions are gone by now, so this change must leave the count at 1.
  displays->attach(2, {100, 0, 100, 100});
  EXPECT_EQ(first, 1);
  // A subscription may outlive the service it came from.
  subscription = displays->subscribeChanges([] {});
  displays.reset();
  // Ending the subscription here must cope with a service that no longer exists.
  subscription.reset();
}

}  // namespace
