/*
 * Runs a dbus-daemon child and reads from its standard output the address that clients connect to.
 * start() first drops any earlier daemon, and both of its failure paths end with no process object
 * and an empty address, so a non-empty address means that a start succeeded.
 */
#include "PrivateSessionBus.h"

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <QDeadlineTimer>

PrivateSessionBus::~PrivateSessionBus() { stop(); }

bool PrivateSessionBus::start(QString* error) {
  stop();
  daemon_ = std::make_unique<QProcess>();
  const pid_t parent = ::getpid();
  daemon_->setChildProcessModifier([parent] {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The parent may have died before prctl took effect, and then no death signal would come; a
    // changed parent pid reveals that case.
    if (::getppid() != parent) ::_exit(127);
  });
  // Its complaints about resource limits it may not raise are of no interest here.
  daemon_->setStandardErrorFile(QProcess::nullDevice());
  daemon_->start(QStringLiteral("dbus-daemon"),
                 {QStringLiteral("--session"), QStringLiteral("--nofork"),
                  QStringLiteral("--nopidfile"), QStringLiteral("--print-address")});
  if (!daemon_->waitForStarted(10000)) {
    *error = QStringLiteral("dbus-daemon did not start: %1").arg(daemon_->errorString());
    daemon_.reset();
    return false;
  }
  // The daemon prints its address once it accepts connections.
  QByteArray line;
  const QDeadlineTimer deadline(20000);
  while (!line.contains('\n') && !deadline.hasExpired() && daemon_->state() == QProcess::Running) {
    daemon_->waitForReadyRead(100);
    line += daemon_->readAllStandardOutput();
  }
  // Output can arrive in pieces, so only a newline proves that the address is complete.
  if (!line.contains('\n')) {
    *error = QStringLiteral("dbus-daemon gave no address");
    stop();
    return false;
  }
  address_ = QString::fromLocal8Bit(line.left(line.indexOf('\n')).trimmed());
  return true;
}

void PrivateSessionBus::stop() {
  address_.clear();
  if (!daemon_) return;
  daemon_->terminate();
  if (!daemon_->waitForFinished(3000)) {
    daemon_->kill();
    daemon_->waitForFinished(3000);
  }
  daemon_.reset();
}
