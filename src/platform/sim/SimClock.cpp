/*
 * Runs one-shot timers on a simulated time that moves only through advance; each subscription
 * holds the state weakly, so it may outlive the clock.
 */
#include "platform/sim/SimClock.h"

#include <algorithm>

namespace platform::sim {

// A pending timer: dropping it takes the timer out.
class SimClock::Timer : public Subscription {
 public:
  Timer(const std::shared_ptr<State>& state, std::pair<Duration, int> key)
      : state_(state), key_(key) {}
  ~Timer() override {
    if (const std::shared_ptr<State> s = state_.lock()) s->timers.erase(key_);
  }

 private:
  std::weak_ptr<State> state_;
  std::pair<Duration, int> key_;
};

SimClock::SimClock() = default;
SimClock::~SimClock() = default;

Clock::Duration SimClock::now() { return state_->now; }

std::unique_ptr<Subscription> SimClock::scheduleOnce(Duration delay, std::function<void()> fire) {
  // The counter keeps timers due at the same time apart, and a negative delay counts as zero.
  const std::pair key{state_->now + std::max(delay, Duration(0)), state_->next++};
  state_->timers[key] = std::move(fire);
  return std::make_unique<Timer>(state_, key);
}

void SimClock::advance(Duration by) {
  // The state stays alive while a timer drops the clock.
  const std::shared_ptr<State> state = state_;
  const Duration until = state->now + by;
  while (!state->timers.empty() && state->timers.begin()->first.first <= until) {
    const auto it = state->timers.begin();
    // Timers see their own due time: advancing from 0 by 10 runs one due at 4 with now at 4.
    state->now = it->first.first;
    const std::function<void()> fire = std::move(it->second);
    // Erased before the call, so the callback may drop its own subscription.
    state->timers.erase(it);
    if (fire) fire();
  }
  state->now = until;
}

std::size_t SimClock::pendingTimerCount() const { return state_->timers.size(); }

}  // namespace platform::sim
