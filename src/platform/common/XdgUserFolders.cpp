#include "platform/common/XdgUserFolders.h"

#include <pwd.h>
#include <unistd.h>
#include <cerrno>

#include <QDir>
#include <QFileInfo>
#include <vector>

namespace platform {
namespace {

// $HOME, or the home folder of the user in the password database when HOME is unset or
// empty (a service or a cron job may start the program without it); Qt would fall back
// to the root folder instead.
QString homeDirectory() {
  QString home = qEnvironmentVariable("HOME");
  if (!home.isEmpty()) return home;
  const long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
  for (std::size_t size = hint > 0 ? static_cast<std::size_t>(hint) : 4096; size <= (1u << 20);
       size *= 2) {
    std::vector<char> buffer(size);
    passwd entry{};
    passwd* found = nullptr;
    const int rc = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found);
    if (rc == ERANGE) continue;  // a longer entry than the buffer: try a larger one
    if (rc == 0 && found && found->pw_dir && found->pw_dir[0] != '\0')
      return QFile::decodeName(found->pw_dir);
    break;
  }
  return QDir::rootPath();
}

// An XDG base directory: the variable when it holds an absolute path, else the default
// under the home folder (relative values are invalid by the XDG rules and ignored).
QString baseDirectory(const char* variable, const QString& fallbackUnderHome) {
  const QString value = qEnvironmentVariable(variable);
  if (!value.isEmpty() && QDir::isAbsolutePath(value)) return QDir::cleanPath(value);
  return QDir::cleanPath(homeDirectory() + QLatin1Char('/') + fallbackUnderHome);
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
