#pragma once

#include <QLoggingCategory>
#include <QString>

namespace platform {

enum class LogLevel { Debug, Info, Error };

// The system log: one line per message.
class LogSink {
 public:
  virtual ~LogSink() = default;
  virtual void write(LogLevel level, const QString& line) = 0;

  // Writes `line` unless the logging rules switch that level of `category` off.
  void log(const QLoggingCategory& category, LogLevel level, const QString& line) {
    const bool enabled = level == LogLevel::Debug  ? category.isDebugEnabled()
                         : level == LogLevel::Info ? category.isInfoEnabled()
                                                   : category.isCriticalEnabled();
    if (enabled) write(level, line);
  }
};

}  // namespace platform
