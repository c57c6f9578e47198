#pragma once

#include <QString>
#include <optional>

// The application's folder inside the per-user application-support (data) folder, made
// when missing. No value when it cannot be had; the reason goes to the log.
class SupportDirectory {
 public:
  static std::optional<QString> applicationSupportDirectoryURLWithDirName(const QString& dirName);
  // The same, named after the executable / the application identifier.
  static std::optional<QString> applicationSupportDirectoryURLWithExecutableName();
  static std::optional<QString> applicationSupportDirectoryURLWithBundleId();
};
