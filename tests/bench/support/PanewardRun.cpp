/*
 * Runs the binary as a child process in the private desktop's environment and decides in a polling
 * loop whether it became ready, ended or took too long. The child's standard error goes to a file
 * of its own, from which the failure messages of start() and stop() quote. stop() ends the child
 * politely and judges its exit, while the destructor kills whatever still runs.
 */
#include "PanewardRun.h"

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <QFile>
#include <QUuid>

PanewardRun::PanewardRun(PrivateDesktop& desktop, QString binary)
    : desktop_(desktop), binary_(std::move(binary)) {
  // Eight hex digits of a random id keep the files of several runs in one home directory apart.
  errorFile_ =
      desktop_.home() +
      QStringLiteral("/paneward-%1.err").arg(QUuid::createUuid().toString(QUuid::Id128).left(8));
}

PanewardRun::~PanewardRun() {
  if (process_.state() == QProcess::NotRunning) return;
  process_.kill();
  process_.waitForFinished(5000);
}

QString PanewardRun::errorOutput() const {
  QFile file(errorFile_);
  return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()).trimmed()
                                        : QString();
}

bool PanewardRun::start(QString* error, std::chrono::milliseconds timeout) {
  if (!ready_.isValid()) {
    *error = QStringLiteral("no readiness socket");
    return false;
  }
  QProcessEnvironment env = desktop_.environment();
  env.insert(QStringLiteral("NOTIFY_SOCKET"), ready_.path());
  // The platform a session gives it, not the benchmark's own offscreen one.
  env.remove(QStringLiteral("QT_QPA_PLATFORM"));
  process_.setProcessEnvironment(env);
  process_.setStandardOutputFile(QProcess::nullDevice());
  process_.setStandardErrorFile(errorFile_);
  const pid_t parent = ::getpid();
  process_.setChildProcessModifier([parent] {
    // It dies with the benchmark, even when that crashes.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The death signal covers only a parent that dies after the call above. If it died earlier,
    // the child already has another parent, which this comparison detects.
    if (::getppid() != parent) ::_exit(127);
  });
  // Drops notices still queued from an earlier start, which would otherwise count as this one's.
  while (ready_.receiveReady()) {
  }
  startedAt_ = Clock::now();
  process_.start(binary_, {});
  const Clock::time_point deadline = startedAt_ + timeout;
  for (;;) {
    pollfd p{ready_.descriptor(), POLLIN, 0};
    // Waits 5 ms at most, so that an early end and the deadline are noticed too.
    if (::poll(&p, 1, 5) > 0 && ready_.receiveReady()) {
      readyAt_ = Clock::now();
      return true;
    }
    // No event loop runs here, so waitForFinished(0) is what lets QProcess notice an exit. It
    // returns false for a process that is already down, or never started, hence the state check
    // first.
    if (process_.state() == QProcess::NotRunning || process_.waitForFinished(0)) {
      *error = QStringLiteral("%1 ended before it was ready: %2").arg(binary_, errorOutput());
      return false;
    }
    if (Clock::now() > deadline) {
      *error = QStringLiteral("%1 was not ready in time: %2").arg(binary_, errorOutput());
      return false;
    }
  }
}

bool PanewardRun::stop(QString* error) {
  // Having ended before the request counts as a failure, whatever the exit status was.
  if (process_.state() == QProcess::NotRunning) {
    *error = QStringLiteral("%1 had ended: %2").arg(binary_, errorOutput());
    return false;
  }
  ::kill(pid_t(process_.processId()), SIGTERM);
  if (!process_.waitForFinished(10000)) {
    *error = QStringLiteral("%1 did not end on SIGTERM").arg(binary_);
    return false;
  }
  // The exit code means something only after a normal exit, so a death by signal is tested first.
  if (process_.exitStatus() != QProcess::NormalExit || process_.exitCode() != 0) {
    *error = QStringLiteral("%1 ended with status %2: %3")
                 .arg(binary_)
                 .arg(process_.exitCode())
                 .arg(errorOutput());
    return false;
  }
  return true;
}

QString PanewardRun::version(const QString& binary) {
  QProcess process;
  process.start(binary, {QStringLiteral("--version")});
  // Also taken when the binary cannot be started.
  if (!process.waitForFinished(10000)) return QStringLiteral("(no version)");
  return QString::fromLocal8Bit(process.readAllStandardOutput()).section(QLatin1Char('\n'), 0, 0);
}
