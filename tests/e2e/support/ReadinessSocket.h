#pragma once

#include <QProcess>
#include <QTemporaryDir>

// The service manager's side of the readiness notice: a datagram socket in a folder of its
// own; a process started with NOTIFY_SOCKET set to its path says "READY=1" when its
// start-up is done.
class ReadinessSocket {
 public:
  ReadinessSocket();
  ~ReadinessSocket();
  ReadinessSocket(const ReadinessSocket&) = delete;
  ReadinessSocket& operator=(const ReadinessSocket&) = delete;

  bool isValid() const { return fd_ >= 0; }
  QString path() const;
  // The socket (non-blocking), for a caller that waits on it itself.
  int descriptor() const { return fd_; }
  // Whether one datagram waiting on the socket says "READY=1" (false when none waits).
  bool receiveReady();
  // Waits until "READY=1" arrives, while `process` runs; its standard error is collected
  // into `err` meanwhile. False when the process ended first or `timeoutMs` passed.
  bool waitForReady(QProcess& process, QByteArray* err, int timeoutMs);

 private:
  QTemporaryDir dir_;
  int fd_ = -1;
};
