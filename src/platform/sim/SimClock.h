#pragma once

#include <functional>
#include <map>
#include <memory>
#include <utility>

#include "platform/Clock.h"

namespace platform::sim {

// The simulated desktop's clock: it stands still until a test advances it, and then runs
// each timer that falls due, in the order due.
class SimClock : public Clock {
 public:
  SimClock();
  ~SimClock() override;

  // Moves the clock on by `by`; timers a running timer schedules run too when they fall due
  // within the step.
  void advance(Duration by);
  // The timers scheduled and not yet run nor cancelled.
  std::size_t pendingTimerCount() const;

  Duration now() override;
  std::unique_ptr<Subscription> scheduleOnce(Duration delay, std::function<void()> fire) override;

 private:
  class Timer;
  // Shared with the timers' subscriptions, which may outlive the clock.
  struct State {
    // By (due time, number): one due at the same time as another runs after it.
    std::map<std::pair<Duration, int>, std::function<void()>> timers;
    Duration now{0};
    int next = 1;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace platform::sim
