#pragma once

#include <QObject>
#include <csignal>

class QSocketNotifier;

// Turns SIGTERM and SIGINT into a Qt signal on the main event loop. The handler only writes
// the signal's number to a pipe; a socket notifier on the pipe's other end reads it on the
// main thread, where anything may be done. One object per process; the handlers it
// replaced come back when it goes.
class TerminationSignals : public QObject {
  Q_OBJECT

 public:
  TerminationSignals();
  ~TerminationSignals() override;
  TerminationSignals(const TerminationSignals&) = delete;
  TerminationSignals& operator=(const TerminationSignals&) = delete;

  // Whether the pipe and both handlers are in place.
  bool isInstalled() const { return installed_; }

 signals:
  // SIGTERM or SIGINT arrived; once per delivery.
  void received(int signalNumber);

 private:
  void readPipe();

  int pipe_[2] = {-1, -1};
  bool installed_ = false;
  struct sigaction previousTerm_ {};
  struct sigaction previousInt_ {};
  QSocketNotifier* notifier_ = nullptr;
};
