#pragma once

#include "platform/LogSink.h"

namespace platform {

// The system log (syslog, which the journal collects), and standard error when it is a
// terminal so that a person running the program sees the lines too.
class SystemLogSink : public LogSink {
 public:
  SystemLogSink();
  void write(LogLevel level, const QString& line) override;

 private:
  bool toTerminal_ = false;
};

}  // namespace platform
