#pragma once

#include "platform/LogSink.h"

namespace platform {

// The system log (syslog, which the journal collects), and standard error: error lines
// always (the user must learn that the store could not be read or saved, also when the
// output goes to a file or a session log), information lines when it is a terminal.
class SystemLogSink : public LogSink {
 public:
  SystemLogSink();
  void write(LogLevel level, const QString& line) override;

 private:
  bool toTerminal_ = false;
};

}  // namespace platform
