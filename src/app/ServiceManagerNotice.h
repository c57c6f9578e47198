#pragma once

// Tells a service manager that started the process (a user service of the notify kind)
// that start-up is done: one "READY=1" datagram to the socket named by NOTIFY_SOCKET. The
// variable is removed, so programs the application launches do not speak for it. Without
// the variable nothing happens.
class ServiceManagerNotice {
 public:
  ServiceManagerNotice() = delete;

  // True when the notice was sent.
  static bool notifyReady();
};
