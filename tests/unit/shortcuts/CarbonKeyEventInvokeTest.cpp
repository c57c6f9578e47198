/*
 * Checks CarbonKeyEvent by itself, with no manager involved. invoke() either logs at once that
 * there is no target or queues the action, which runs when the Qt event loop next processes
 * events.
 */
#include <gtest/gtest.h>
#include <QCoreApplication>

#include "platform/sim/SimDesktop.h"
#include "shortcuts/CarbonKeyEvent.h"

namespace {

struct Receiver {
  std::vector<std::shared_ptr<CarbonKeyEvent>> received;
  void onKeyEvent(const std::shared_ptr<CarbonKeyEvent>& e) { received.push_back(e); }
};

TEST(CarbonKeyEventInvoke, WithoutTargetLogsAndDoesNothing) {
  platform::sim::SimDesktop desk;
  auto e = CarbonKeyEvent::carbonEventWithKeyCode(18, 0x80000);
  e->invoke();
  EXPECT_EQ(
      desk.simLog().lines(),
      QStringList{"keyCode: 18, withModifiers:524288 invoked but no target/action is available."});

  // A target that has gone away counts as none.
  auto r = std::make_shared<Receiver>();
  e->setTarget(r, &Receiver::onKeyEvent);
  r.reset();
  e->invoke();
  // One line from each invoke(): the event does not keep its target alive, so releasing the
  // receiver puts it back where it began.
  EXPECT_EQ(desk.simLog().lines().size(), 2);
}

TEST(CarbonKeyEventInvoke, ActionRunsOnALaterTurnWithTheEvent) {
  platform::sim::SimDesktop desk;
  auto e = CarbonKeyEvent::carbonEventWithKeyCode(49, 0x100000);
  auto r = std::make_shared<Receiver>();
  e->setTarget(r, &Receiver::onKeyEvent);
  e->invoke();
  EXPECT_TRUE(r->received.empty());  // queued, not run inside invoke
  QCoreApplication::processEvents();
  ASSERT_EQ(r->received.size(), 1u);
  EXPECT_EQ(r->received[0], e);
  EXPECT_TRUE(desk.simLog().lines().isEmpty());
}

TEST(CarbonKeyEventInvoke, FlagsAreStoredUnmasked) {
  // The key code is 40 bits wide and the flags fill all 64, so any narrowing or masking on the way
  // in would show.
  auto e = CarbonKeyEvent::carbonEventWithKeyCode(0xFFFFFFFFFFull, 0xFFFFFFFFFFFFFFFFull);
  EXPECT_EQ(e->keyCode(), 0xFFFFFFFFFFull);
  EXPECT_EQ(e->modifierFlags(), 0xFFFFFFFFFFFFFFFFull);
  EXPECT_EQ(e->tag(), 0);
  EXPECT_EQ(e->hotKeyId.id, 0u);
  EXPECT_EQ(e->target(), nullptr);
}

}  // namespace
