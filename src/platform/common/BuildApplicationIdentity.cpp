#include "platform/common/BuildApplicationIdentity.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace platform {

QString BuildApplicationIdentity::bundleIdentifier() { return QStringLiteral(PANEWARD_BUNDLE_ID); }

QString BuildApplicationIdentity::executableName() { return QStringLiteral("paneward"); }

QString BuildApplicationIdentity::executablePath() {
  const QString path = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
  return path.isEmpty() ? QCoreApplication::applicationFilePath() : path;
}

QString BuildApplicationIdentity::bundlePath() { return executablePath(); }

QString BuildApplicationIdentity::version() { return QStringLiteral(PANEWARD_VERSION); }

QString BuildApplicationIdentity::buildNumber() { return QStringLiteral(PANEWARD_BUILD_NUMBER); }

void BuildApplicationIdentity::quit() { QCoreApplication::quit(); }

}  // namespace platform
