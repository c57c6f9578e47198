#pragma once

#include <functional>
#include <memory>

#include "platform/Clock.h"

namespace platform {

// A restartable single-shot timer on a platform clock: start() (again) runs `fire` once,
// `interval` after the last start, unless stopped first.
class ClockTimer {
 public:
  ClockTimer(Clock& clock, Clock::Duration interval, std::function<void()> fire);
  ~ClockTimer();
  ClockTimer(const ClockTimer&) = delete;
  ClockTimer& operator=(const ClockTimer&) = delete;

  void start();
  void stop();
  bool isActive() const { return pending_ != nullptr; }
  Clock::Duration interval() const { return interval_; }

 private:
  Clock& clock_;
  Clock::Duration interval_;
  std::function<void()> fire_;
  std::unique_ptr<Subscription> pending_;
};

}  // namespace platform
