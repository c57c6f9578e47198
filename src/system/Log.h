#pragma once

#include <QString>

// One line to the system log of the current platform.
class Log {
 public:
  static void info(const QString& line);
  static void debug(const QString& line);
  static void error(const QString& line);
};
