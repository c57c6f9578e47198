#pragma once

#include <QString>
#include <optional>

namespace platform {

// The per-user folders of the desktop.
class UserFolders {
 public:
  virtual ~UserFolders() = default;

  // The per-user application-support (data) folder, created when `create` is set and it
  // is missing. No value, with `error` filled, when it cannot be had.
  virtual std::optional<QString> applicationSupportDirectory(bool create, QString* error) = 0;
  // The per-user configuration folder (settings, autostart entries).
  virtual QString configDirectory() = 0;
};

}  // namespace platform
