#include "platform/common/SystemLogSink.h"

#include <syslog.h>
#include <unistd.h>

#include <cstdio>

namespace platform {

SystemLogSink::SystemLogSink() : toTerminal_(isatty(STDERR_FILENO) == 1) {
  openlog("paneward", LOG_PID, LOG_USER);
}

void SystemLogSink::write(LogLevel level, const QString& line) {
  const QByteArray text = line.toUtf8();
  const int priority = level == LogLevel::Debug  ? LOG_DEBUG
                       : level == LogLevel::Info ? LOG_NOTICE
                                                 : LOG_ERR;
  // The line is data, never a format.
  syslog(priority, "%s", text.constData());
  // Errors (a store that cannot be read, states not saved) reach whoever started the
  // program, whether standard error is a terminal, a pipe or a file; other lines only a
  // person at a terminal.
  if (level == LogLevel::Error || (toTerminal_ && level == LogLevel::Info)) {
    std::fprintf(stderr, "paneward: %s\n", text.constData());
    std::fflush(stderr);
  }
}

}  // namespace platform
