#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "platform/Subscription.h"

namespace platform {

// Time and timers. Every timer above the platform runs on this clock, so that the
// simulated desktop can advance it by hand and no test waits for real time.
class Clock {
 public:
  using Duration = std::chrono::milliseconds;

  virtual ~Clock() = default;

  // Time since an arbitrary start, monotonic.
  virtual Duration now() = 0;
  // Runs `fire` once on the main thread `delay` from now; dropping the answer before then
  // cancels it.
  virtual std::unique_ptr<Subscription> scheduleOnce(Duration delay,
                                                     std::function<void()> fire) = 0;
};

}  // namespace platform
