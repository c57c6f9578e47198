#pragma once

#include <QString>

#include "platform/LogCategories.h"

// One line to the system log of the current platform, under a module's category; a line
// whose category has that level switched off by the logging rules is dropped.
class Log {
 public:
  static void info(const QLoggingCategory& category, const QString& line);
  static void debug(const QLoggingCategory& category, const QString& line);
  static void error(const QLoggingCategory& category, const QString& line);

  // Where the lines can be read again, for a message that sends the user there.
  static QString destination();
};
