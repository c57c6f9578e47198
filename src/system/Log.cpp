#include "system/Log.h"

#include "platform/Platform.h"

void Log::info(const QLoggingCategory& category, const QString& line) {
  platform::Platform::current().log().log(category, platform::LogLevel::Info, line);
}

void Log::debug(const QLoggingCategory& category, const QString& line) {
  platform::Platform::current().log().log(category, platform::LogLevel::Debug, line);
}

void Log::error(const QLoggingCategory& category, const QString& line) {
  platform::Platform::current().log().log(category, platform::LogLevel::Error, line);
}

QString Log::destination() {
  // The system log sink writes to syslog under the name "paneward"; the journal collects it
  // where there is one, the syslog daemon's file elsewhere.
  return QStringLiteral("the system log (journalctl -t paneward, or /var/log/syslog)");
}
