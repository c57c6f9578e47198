/*
 * Sends a single datagram to a Unix socket named in the environment, returning false at the first
 * step that fails.
 */
#include "app/ServiceManagerNotice.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QByteArray>
#include <cstring>

bool ServiceManagerNotice::notifyReady() {
  const QByteArray path = qgetenv("NOTIFY_SOCKET");
  // Removed before the checks, so even a rejected value is gone and a second call returns false.
  qunsetenv("NOTIFY_SOCKET");
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // A path, or an abstract name written with a leading '@'.
  if (path.size() < 2 || static_cast<std::size_t>(path.size()) > sizeof address.sun_path ||
      (path[0] != '/' && path[0] != '@'))
    return false;
  std::memcpy(address.sun_path, path.constData(), static_cast<std::size_t>(path.size()));
  if (path[0] == '@') address.sun_path[0] = '\0';
  const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  static constexpr char kReady[] = "READY=1";
  // Only the bytes in use count: "@ab" gives the offset plus 3. Zeros after an abstract name would
  // become part of it.
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) +
                                             static_cast<std::size_t>(path.size()));
  const ssize_t sent = ::sendto(fd, kReady, sizeof kReady - 1, MSG_NOSIGNAL,
                                reinterpret_cast<const sockaddr*>(&address), length);
  ::close(fd);
  return sent == static_cast<ssize_t>(sizeof kReady - 1);
}
