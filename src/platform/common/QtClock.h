#pragma once

#include <QElapsedTimer>

#include "platform/Clock.h"

namespace platform {

// The real clock: the monotonic time since it was made, and the toolkit's timers.
class QtClock : public Clock {
 public:
  QtClock();
  Duration now() override;
  std::unique_ptr<Subscription> scheduleOnce(Duration delay, std::function<void()> fire) override;

 private:
  QElapsedTimer elapsed_;
};

}  // namespace platform
