/*
 * Opens the settings file; each call returns a new QSettings object, owned by the caller, over the
 * same path.
 */
#include "system/UserDefaults.h"

#include "platform/Platform.h"

QString UserDefaults::path() {
  return platform::Platform::current().folders().configDirectory() +
         QStringLiteral("/Paneward/Paneward.conf");
}

std::unique_ptr<QSettings> UserDefaults::standardUserDefaults() {
  return std::make_unique<QSettings>(path(), QSettings::IniFormat);
}
