#pragma once

#include <QStringList>
#include <mutex>
#include <vector>

#include "platform/LogSink.h"

namespace platform::sim {

// Captures log lines so that tests can read them; safe from any thread.
class SimLog : public LogSink {
 public:
  void write(LogLevel level, const QString& line) override;
  QStringList lines() const;                // all levels, in order
  QStringList lines(LogLevel level) const;  // one level
  void clear();

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<LogLevel, QString>> lines_;
};

}  // namespace platform::sim
