#pragma once

#include <QProcess>
#include <QString>
#include <memory>

// A private D-Bus session bus (`dbus-daemon --session`), never the user's own: tests point
// DBUS_SESSION_BUS_ADDRESS at it or connect to its address. The daemon stops when the
// object goes away, and dies with the test process if that crashes.
class PrivateSessionBus {
 public:
  PrivateSessionBus() = default;
  ~PrivateSessionBus();
  PrivateSessionBus(const PrivateSessionBus&) = delete;
  PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

  // Starts the daemon and waits for its address.
  bool start(QString* error);
  void stop();
  // "unix:path=...,guid=...", empty until started.
  const QString& address() const { return address_; }

 private:
  std::unique_ptr<QProcess> daemon_;
  QString address_;
};
