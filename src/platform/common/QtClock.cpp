#include "platform/common/QtClock.h"

#include <QTimer>

namespace platform {
namespace {

// One pending single-shot timer; destroying it cancels the call.
class TimerSubscription : public Subscription {
 public:
  TimerSubscription(Clock::Duration delay, std::function<void()> fire) : fire_(std::move(fire)) {
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::CoarseTimer);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      // The call may drop this subscription: it runs on a copy.
      const std::function<void()> fire = fire_;
      if (fire) fire();
    });
    timer_.start(delay);
  }

 private:
  QTimer timer_;
  std::function<void()> fire_;
};

}  // namespace

QtClock::QtClock() { elapsed_.start(); }

Clock::Duration QtClock::now() { return Duration(elapsed_.elapsed()); }

std::unique_ptr<Subscription> QtClock::scheduleOnce(Duration delay, std::function<void()> fire) {
  return std::make_unique<TimerSubscription>(delay, std::move(fire));
}

}  // namespace platform
