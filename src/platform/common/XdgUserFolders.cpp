#include "platform/common/XdgUserFolders.h"

#include <QDir>
#include <QFileInfo>

namespace platform {
namespace {

// An XDG base directory: the variable when it holds an absolute path, else the default
// under the home folder (relative values are invalid by the XDG rules and ignored).
QString baseDirectory(const char* variable, const QString& fallbackUnderHome) {
  const QString value = qEnvironmentVariable(variable);
  if (!value.isEmpty() && QDir::isAbsolutePath(value)) return QDir::cleanPath(value);
  return QDir::cleanPath(QDir::homePath() + QLatin1Char('/') + fallbackUnderHome);
}

}  // namespace

std::optional<QString> XdgUserFolders::applicationSupportDirectory(bool create, QString* error) {
  const QString dir = baseDirectory("XDG_DATA_HOME", QStringLiteral(".local/share"));
  if (create && !QDir().mkpath(dir)) {
    if (error) *error = QStringLiteral("cannot create the folder %1").arg(dir);
    return std::nullopt;
  }
  if (create && !QFileInfo(dir).isDir()) {
    if (error) *error = QStringLiteral("%1 is not a folder").arg(dir);
    return std::nullopt;
  }
  return dir;
}

QString XdgUserFolders::configDirectory() {
  return baseDirectory("XDG_CONFIG_HOME", QStringLiteral(".config"));
}

}  // namespace platform
