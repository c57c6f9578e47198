#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <chrono>

#include "support/PrivateDesktop.h"
#include "support/ReadinessSocket.h"

// The real application on a private desktop, started the way a session starts it: on the
// desktop's display, with the toolkit's own X11 plugin (so its tray icon shows), and told to
// report its readiness on a socket of ours. It is stopped when this goes away.
class PanewardRun {
 public:
  using Clock = std::chrono::steady_clock;

  PanewardRun(PrivateDesktop& desktop, QString binary);
  ~PanewardRun();
  PanewardRun(const PanewardRun&) = delete;
  PanewardRun& operator=(const PanewardRun&) = delete;

  // Starts it and waits until it says "READY=1"; false, with `error` set, when it ends first
  // or `timeout` passes.
  bool start(QString* error, std::chrono::milliseconds timeout = std::chrono::seconds(60));
  // The time just before the start request, and the arrival of the readiness notice.
  Clock::time_point startedAt() const { return startedAt_; }
  Clock::time_point readyAt() const { return readyAt_; }
  qint64 pid() const { return process_.processId(); }
  // Ends it with SIGTERM; false, with `error` set, unless it exits with status 0 in time.
  bool stop(QString* error);

  // The first line of `binary --version` (it names the build type).
  static QString version(const QString& binary);

 private:
  QString errorOutput() const;

  PrivateDesktop& desktop_;
  QString binary_;
  QString errorFile_;
  QProcess process_;
  ReadinessSocket ready_;
  Clock::time_point startedAt_, readyAt_;
};
