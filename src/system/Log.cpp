#include "system/Log.h"

#include "platform/Platform.h"

void Log::info(const QString& line) {
  platform::Platform::current().log().write(platform::LogLevel::Info, line);
}

void Log::debug(const QString& line) {
  platform::Platform::current().log().write(platform::LogLevel::Debug, line);
}

void Log::error(const QString& line) {
  platform::Platform::current().log().write(platform::LogLevel::Error, line);
}
