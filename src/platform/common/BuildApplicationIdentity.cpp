#include "platform/common/BuildApplicationIdentity.h"

#include <QApplication>
#include <QFileInfo>
#include <QWidget>

#include "BuildInfo.h"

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

void BuildApplicationIdentity::hide() {
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
  for (QWidget* window : QApplication::topLevelWidgets()) {
    // Popups close by themselves, and a window that bypasses the manager (the tray icon's
    // embedded window) is part of the desktop's panel, not one of ours to hide.
    const Qt::WindowType type = window->windowType();
    if (!window->isVisible() || type == Qt::Popup || type == Qt::ToolTip ||
        window->windowFlags().testFlag(Qt::BypassWindowManagerHint))
      continue;
    window->hide();
  }
}

void BuildApplicationIdentity::quit() { QCoreApplication::quit(); }

}  // namespace platform
