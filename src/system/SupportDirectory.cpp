#include "system/SupportDirectory.h"

#include <QDir>
#include <QFileInfo>

#include "platform/Platform.h"
#include "system/Log.h"

std::optional<QString> SupportDirectory::applicationSupportDirectoryURLWithDirName(
    const QString& dirName) {
  QString error;
  const std::optional<QString> base =
      platform::Platform::current().folders().applicationSupportDirectory(true, &error);
  if (!base) {
    Log::error(logcat::system(),
               QStringLiteral("Error getting application support directory: %1").arg(error));
    return std::nullopt;
  }
  // One path component: a name with separators or dot names would leave the folder.
  QString name = dirName;
  name.replace(QLatin1Char('/'), QLatin1Char('_'));
  if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
    name = QStringLiteral("_");
  const QString dir = *base + QLatin1Char('/') + name;
  if (!QDir().mkpath(dir) || !QFileInfo(dir).isDir()) {
    Log::error(logcat::system(), QStringLiteral("Error creating application support directory: %1")
                                     .arg(QStringLiteral("cannot create the folder %1").arg(dir)));
    return std::nullopt;
  }
  return dir;
}

std::optional<QString> SupportDirectory::applicationSupportDirectoryURLWithExecutableName() {
  return applicationSupportDirectoryURLWithDirName(
      platform::Platform::current().identity().executableName());
}

std::optional<QString> SupportDirectory::applicationSupportDirectoryURLWithBundleId() {
  return applicationSupportDirectoryURLWithDirName(
      platform::Platform::current().identity().bundleIdentifier());
}
