/*
 * Derives the per-user folders from one root path.
 */
#include "platform/sim/SimUserFolders.h"

#include <QDir>

namespace platform::sim {

std::optional<QString> SimUserFolders::applicationSupportDirectory(bool create, QString* error) {
  // Either a set failure or an empty root refuses the call, and the set failure's text takes
  // precedence.
  if (!failure_.isEmpty() || root_.isEmpty()) {
    if (error) *error = failure_.isEmpty() ? QStringLiteral("no folder") : failure_;
    return std::nullopt;
  }
  const QString dir = root_ + QStringLiteral("/data");
  // mkpath also succeeds when the folder already exists.
  if (create && !QDir().mkpath(dir)) {
    if (error) *error = QStringLiteral("cannot create %1").arg(dir);
    return std::nullopt;
  }
  return dir;
}

QString SimUserFolders::configDirectory() { return root_ + QStringLiteral("/config"); }

}  // namespace platform::sim
