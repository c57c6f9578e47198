#include "system/WorkspaceUtils.h"

#include <QFile>
#include <QFileInfo>

#include "platform/Platform.h"
#include "system/LaunchAgentStartupItem.h"

namespace {

// Where the copy of a prepared agent file lies: its name in the login-agents folder; empty
// for a path that names no file.
QString installedCopyOf(const QString& path) {
  const QString name = QFileInfo(path).fileName();
  if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) return {};
  return platform::Platform::current().launchAgents().launchAgentsPath() + QLatin1Char('/') + name;
}

QString frontmostBundleIdentifier() {
  const auto front = platform::Platform::current().workspace().frontmostApplication();
  return front ? front->bundleIdentifier : QString();
}

}  // namespace

bool WorkspaceUtils::isFrontmostAppThisBundle(const QString& bundleIdentifier) {
  const QString front = frontmostBundleIdentifier();
  // A frontmost application without an identifier is never this one.
  return !front.isEmpty() && front == bundleIdentifier;
}

bool WorkspaceUtils::isFrontmostAppThisApp() {
  return isFrontmostAppThisBundle(platform::Platform::current().identity().bundleIdentifier());
}

void WorkspaceUtils::bringApplicationToFront() {
  platform::Platform& p = platform::Platform::current();
  p.workspace().launchApplication(p.identity().bundlePath());
}

void WorkspaceUtils::bringApplicationToFrontIfInBackground() {
  if (platform::Platform::current().identity().bundleIdentifier() != frontmostBundleIdentifier()) {
    bringApplicationToFront();
  }
}

void WorkspaceUtils::installStartupLaunchdItem(const QString& path) {
  const QString copy = installedCopyOf(path);
  const QString folder = platform::Platform::current().launchAgents().launchAgentsPath();
  if (copy.isEmpty() || !LaunchAgentStartupItem::createOwnerOnlyFolder(folder, nullptr)) return;
  // A copy onto an existing file fails: an installed file is never replaced.
  QFile::copy(path, copy);
}

void WorkspaceUtils::uninstallStartupLaunchdItem(const QString& path) {
  if (const QString copy = installedCopyOf(path); !copy.isEmpty()) QFile::remove(copy);
}

bool WorkspaceUtils::isStartupItemInstalled(const QString& path) {
  const QString copy = installedCopyOf(path);
  return !copy.isEmpty() && QFileInfo::exists(copy);
}
