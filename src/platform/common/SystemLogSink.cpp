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
  if (toTerminal_ && level != LogLevel::Debug)
    std::fprintf(stderr, "paneward: %s\n", text.constData());
}

}  // namespace platform
