#pragma once

#include <QDBusConnection>
#include <chrono>
#include <functional>
#include <memory>

#include "platform/NotificationService.h"
#include "platform/StatusItemService.h"

namespace platform {

// Notices through the desktop's notification service (org.freedesktop.Notifications on the
// session bus), as the application "Paneward" with its icon. Every call is asynchronous and
// has a deadline, so a hung service never holds the main loop; a notice the service does not
// take (no service, an error, no answer in time) shows as the status item's balloon instead.
//
// Each notice first asks the service for its capabilities: a body is escaped where the
// service reads markup in it. A notice replaces the one of its topic that the same service
// instance showed last; a notice whose topic is still on its way waits for it, and a newer one
// of that topic takes the waiting one's place. Main thread only.
class FreedesktopNotifications : public NotificationService {
 public:
  using Connection = std::function<QDBusConnection()>;
  using Fallback = std::function<StatusItemService&()>;

  static constexpr std::chrono::milliseconds kDeadline{5000};

  // `connection` gives the bus at each notice (the session bus by default), `fallback` the
  // status item whose balloon shows what no service takes.
  explicit FreedesktopNotifications(Fallback fallback, Connection connection = {},
                                    std::chrono::milliseconds deadline = kDeadline);
  ~FreedesktopNotifications() override;
  FreedesktopNotifications(const FreedesktopNotifications&) = delete;
  FreedesktopNotifications& operator=(const FreedesktopNotifications&) = delete;

  void notify(const Notification& notification, ShownHandler done) override;

  // What the calls under way share with it; they outlive it and then do nothing.
  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace platform
