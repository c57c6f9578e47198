/*
 * Appends log lines to a shared list and returns them by value; each method locks the same mutex,
 * so a reader's copy is unaffected by later writes or a clear.
 */
#include "platform/sim/SimLog.h"

namespace platform::sim {

void SimLog::write(LogLevel level, const QString& line) {
  std::lock_guard lock(mutex_);
  lines_.emplace_back(level, line);
}

QStringList SimLog::lines() const {
  std::lock_guard lock(mutex_);
  QStringList out;
  for (const auto& [level, line] : lines_) out << line;
  return out;
}

QStringList SimLog::lines(LogLevel level) const {
  std::lock_guard lock(mutex_);
  QStringList out;
  for (const auto& [l, line] : lines_) {
    if (l == level) out << line;
  }
  return out;
}

void SimLog::clear() {
  std::lock_guard lock(mutex_);
  lines_.clear();
}

}  // namespace platform::sim
