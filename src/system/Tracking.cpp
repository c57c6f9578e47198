/*
 * Passes usage events to one process-wide reporter, created on first use and guarded by a mutex.
 */
#include "system/Tracking.h"

#include <mutex>

#include "system/LogUsageReporter.h"

namespace {

std::mutex g_mutex;
std::shared_ptr<UsageReporter> g_reporter;

std::shared_ptr<UsageReporter> reporter() {
  std::lock_guard lock(g_mutex);
  if (!g_reporter) g_reporter = std::make_shared<LogUsageReporter>();
  return g_reporter;
}

}  // namespace

void Tracking::trackEvent(const QString& name, const QVariantMap& attributes) {
  // The lock is released before report runs, and the returned shared pointer keeps a reporter
  // replaced meanwhile alive until the call ends.
  reporter()->report(name, attributes);
}

void Tracking::setReporter(std::shared_ptr<UsageReporter> newReporter) {
  std::lock_guard lock(g_mutex);
  g_reporter = std::move(newReporter);
}
