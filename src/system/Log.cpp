/*
 * Forwards each line to the current platform's log with its level, looking the platform up on
 * every call, so nothing is cached here.
 */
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
