#include "platform/common/QtClock.h"

#include <QTimer>

namespace platform {
namespace {

// One pending single-shot timer; destroying it cancels the call. The toolkit's timer goes
// later, so that a call may drop its own subscription while it runs.
class TimerSubscription : public Subscription {
 public:
  TimerSubscription(Clock::Duration delay, std::function<void()> fire) : timer_(new QTimer) {
    timer_->setSingleShot(true);
    timer_->setTimerType(Qt::CoarseTimer);
    QObject::connect(timer_, &QTimer::timeout, [fire = std::move(fire)] {
      if (fire) fire();
    });
    timer_->start(delay);
  }
  ~TimerSubscription() override {
    timer_->stop();
    QObject::disconnect(timer_, nullptr, nullptr, nullptr);
    timer_->deleteLater();
  }

 private:
  QTimer* timer_;
};

}  // namespace

QtClock::QtClock() { elapsed_.start(); }

Clock::Duration QtClock::now() { return Duration(elapsed_.elapsed()); }

std::unique_ptr<Subscription> QtClock::scheduleOnce(Duration delay, std::function<void()> fire) {
  return std::make_unique<TimerSubscription>(delay, std::move(fire));
}

}  // namespace platform
