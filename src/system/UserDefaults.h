#pragma once

#include <QSettings>
#include <QString>
#include <memory>

// The user-defaults store: one INI file in the per-user configuration folder of the
// current platform.
class UserDefaults {
 public:
  UserDefaults() = delete;

  static QString path();
  static std::unique_ptr<QSettings> standardUserDefaults();
};
