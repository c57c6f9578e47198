#pragma once

#include <QStringList>
#include <vector>

#include "platform/NotificationService.h"

namespace platform::sim {

// The notifications of the simulated desktop: each notice is recorded and answered at once,
// shown unless a test says the desktop shows none.
class SimNotifications : public NotificationService {
 public:
  void notify(const Notification& notification, ShownHandler done) override;

  // Whether notices reach the screen (on by default); a notice that does not is not recorded.
  void setShowing(bool showing) { showing_ = showing; }
  const std::vector<Notification>& notices() const { return notices_; }
  // The notices as "summary: body", in order.
  const QStringList& messages() const { return messages_; }

 private:
  bool showing_ = true;
  std::vector<Notification> notices_;
  QStringList messages_;
};

}  // namespace platform::sim
