#include "platform/ClockTimer.h"

namespace platform {

ClockTimer::ClockTimer(Clock& clock, Clock::Duration interval, std::function<void()> fire)
    : clock_(clock), interval_(interval), fire_(std::move(fire)) {}

ClockTimer::~ClockTimer() = default;

void ClockTimer::start() {
  pending_ = clock_.scheduleOnce(interval_, [this] {
    // Spent before it runs: the call may start the timer again.
    const std::unique_ptr<Subscription> spent = std::move(pending_);
    if (fire_) fire_();
  });
}

void ClockTimer::stop() { pending_.reset(); }

}  // namespace platform
