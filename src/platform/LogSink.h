#pragma once

#include <QString>

namespace platform {

enum class LogLevel { Debug, Info, Error };

// The system log: one line per message.
class LogSink {
 public:
  virtual ~LogSink() = default;
  virtual void write(LogLevel level, const QString& line) = 0;
};

}  // namespace platform
