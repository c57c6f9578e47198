/*
 * Binds a non-blocking datagram socket in a temporary folder, then alternates short polls of it
 * with draining the process's standard error until a ready line arrives.
 */
#include "support/ReadinessSocket.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <cstring>

ReadinessSocket::ReadinessSocket() {
  const QByteArray where = path().toLocal8Bit();
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // A path that fills sun_path is refused too, so the zeroed array keeps a terminating NUL; fd_
  // then stays -1.
  if (!dir_.isValid() || static_cast<std::size_t>(where.size()) >= sizeof address.sun_path) return;
  std::memcpy(address.sun_path, where.constData(), static_cast<std::size_t>(where.size()));
  fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

ReadinessSocket::~ReadinessSocket() {
  if (fd_ >= 0) ::close(fd_);
}

QString ReadinessSocket::path() const { return dir_.filePath(QStringLiteral("notify")); }

bool ReadinessSocket::receiveReady() {
  char buffer[256];
  const ssize_t n = fd_ >= 0 ? ::recv(fd_, buffer, sizeof buffer, 0) : -1;
  // Whole lines are compared: "STATUS=x\nREADY=1" counts, "READY=10" does not.
  return n > 0 && QByteArray(buffer, int(n)).split('\n').contains("READY=1");
}

bool ReadinessSocket::waitForReady(QProcess& process, QByteArray* err, int timeoutMs) {
  if (fd_ < 0) return false;
  QDeadlineTimer deadline(timeoutMs);
  while (!deadline.hasExpired() && process.state() == QProcess::Running) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, 50) > 0 && receiveReady()) {
      *err += process.readAllStandardError();
      return true;
    }
    // The loop runs no event loop, so this call lets QProcess read its pipes and notice an exit.
    process.waitForReadyRead(20);
    *err += process.readAllStandardError();
  }
  return false;
}
