/*
 * Checks two simulated parts by themselves: key grabs, whose presses are delivered at once to a
 * subscriber, and a clock that stands still until it is advanced. Both tests collect what their
 * callbacks receive and compare the whole list, so an extra, missing or misplaced call shows up.
 * The handles returned by the calls are kept in variables because dropping one ends its callback.
 */
#include "platform/sim/SimKeyGrabs.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/sim/SimClock.h"

namespace {

using namespace platform;
using platform::sim::SimClock;
using platform::sim::SimKeyGrabs;

TEST(SimKeyGrabs, GrabsAnswerWhyNotAndOnlyGrabbedPressesAreHeard) {
  SimKeyGrabs keys;
  std::vector<KeyCombination> heard;
  auto presses = keys.subscribePresses([&](KeyCombination c) { heard.push_back(c); });
  keys.holdByOtherApplication(19, 0x800);
  keys.setKeyMissing(200);

  EXPECT_EQ(keys.grab({18, 0x800}), GrabResult::Grabbed);
  EXPECT_EQ(keys.grab({18, 0x800}), GrabResult::Grabbed);  // held already
  EXPECT_EQ(keys.grab({19, 0x800}), GrabResult::HeldByAnotherProgram);
  EXPECT_EQ(keys.grab({200, 0}), GrabResult::NoSuchKey);
  // The two refusals are key 19 and key 200; grabbing 18 again counts neither as a refusal nor as
  // a second grab.
  EXPECT_EQ(keys.refusedCount(), 2);
  EXPECT_EQ(keys.grabs().size(), 1u);
  EXPECT_TRUE(keys.isHeldByAnotherProgram({19, 0x800}));
  EXPECT_FALSE(keys.isHeldByAnotherProgram({18, 0x800}));

  EXPECT_TRUE(keys.press(18, 0x800));
  EXPECT_FALSE(keys.press(19, 0x800));
  // After the release the same press goes unheard, so the list holds one entry from three presses.
  keys.release({18, 0x800});
  EXPECT_FALSE(keys.press(18, 0x800));
  EXPECT_EQ(heard, (std::vector<KeyCombination>{KeyCombination{18, 0x800}}));
}

TEST(SimClock, TimersRunInTheOrderDueOnlyWhenTheClockIsAdvanced) {
  SimClock clock;
  std::vector<int> fired;
  // Declared outside the callback, since a handle local to it would cancel the new timer as the
  // callback returned.
  std::unique_ptr<Subscription> chained;
  auto late = clock.scheduleOnce(std::chrono::milliseconds(500), [&] { fired.push_back(2); });
  auto early = clock.scheduleOnce(std::chrono::milliseconds(200), [&] {
    fired.push_back(1);
    // One scheduled by a running timer runs too when it falls due within the step.
    chained = clock.scheduleOnce(std::chrono::milliseconds(100), [&] { fired.push_back(3); });
  });
  auto cancelled = clock.scheduleOnce(std::chrono::milliseconds(100), [&] { fired.push_back(9); });
  cancelled.reset();
  clock.advance(std::chrono::milliseconds(199));
  EXPECT_TRUE(fired.empty());
  // This step goes from 199 to 599. The timer due at 200 runs first and schedules one for 300,
  // which comes before the one due at 500, hence 1, 3, 2.
  clock.advance(std::chrono::milliseconds(400));
  EXPECT_EQ(fired, (std::vector<int>{1, 3, 2}));
  EXPECT_EQ(clock.now(), std::chrono::milliseconds(599));
  EXPECT_EQ(clock.pendingTimerCount(), 0u);
}

}  // namespace
