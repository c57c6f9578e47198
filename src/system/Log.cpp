#include "system/Log.h"

#include "platform/Platform.h"

void Log::info(const QLoggingCategory& category, const QString& line) {
  if (category.isInfoEnabled())
    platform::Platform::current().log().write(platform::LogLevel::Info, line);
}

void Log::debug(const QLoggingCategory& category, const QString& line) {
  if (category.isDebugEnabled())
    platform::Platform::current().log().write(platform::LogLevel::Debug, line);
}

void Log::error(const QLoggingCategory& category, const QString& line) {
  if (category.isCriticalEnabled())
    platform::Platform::current().log().write(platform::LogLevel::Error, line);
}
