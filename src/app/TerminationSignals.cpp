#include "app/TerminationSignals.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>

namespace {

// The write end, for the handler; -1 while no object is installed.
volatile std::sig_atomic_t g_writeEnd = -1;

extern "C" void onTerminationSignal(int signalNumber) {
  const int saved = errno;
  const int fd = g_writeEnd;
  if (fd >= 0) {
    const auto byte = static_cast<unsigned char>(signalNumber);
    // A full pipe drops the byte: enough deliveries are already waiting to be read.
    [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
  }
  errno = saved;
}

}  // namespace

TerminationSignals::TerminationSignals() {
  if (g_writeEnd >= 0) return;  // another object has the signals
  if (::pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) return;
  g_writeEnd = pipe_[1];
  notifier_ = new QSocketNotifier(pipe_[0], QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, &TerminationSignals::readPipe);

  struct sigaction action {};
  action.sa_handler = onTerminationSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  installed_ = ::sigaction(SIGTERM, &action, &previousTerm_) == 0 &&
               ::sigaction(SIGINT, &action, &previousInt_) == 0;
}

TerminationSignals::~TerminationSignals() {
  if (pipe_[1] < 0) return;
  ::sigaction(SIGTERM, &previousTerm_, nullptr);
  ::sigaction(SIGINT, &previousInt_, nullptr);
  g_writeEnd = -1;
  delete notifier_;
  ::close(pipe_[0]);
  ::close(pipe_[1]);
}

void TerminationSignals::readPipe() {
  unsigned char byte = 0;
  while (::read(pipe_[0], &byte, 1) == 1) emit received(byte);
}
