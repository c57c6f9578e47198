/*
 * Records a notice only while showing, then answers the optional handler before returning, with
 * that same flag.
 */
#include "platform/sim/SimNotifications.h"

namespace platform::sim {

void SimNotifications::notify(const Notification& notification, ShownHandler done) {
  if (showing_) {
    notices_.push_back(notification);
    messages_ << notification.summary + QStringLiteral(": ") + notification.body;
  }
  if (done) done(showing_);
}

}  // namespace platform::sim
