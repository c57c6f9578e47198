#include "system/LaunchAgentStartupItem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include "platform/Platform.h"
#include "system/Log.h"
#include "system/TerminalText.h"

namespace {

platform::LaunchAgentService& agents() { return platform::Platform::current().launchAgents(); }

}  // namespace

LaunchAgentStartupItem::LaunchAgentStartupItem(QString executablePath, QString fileName,
                                               QString label)
    : executablePath_(std::move(executablePath)),
      fileName_(std::move(fileName)),
      label_(std::move(label)) {}

LaunchAgentStartupItem::LaunchAgentStartupItem(QString fileName, QString label)
    : LaunchAgentStartupItem(platform::Platform::current().identity().executablePath(),
                             std::move(fileName), std::move(label)) {}

QString LaunchAgentStartupItem::launchAgentsPath() const { return agents().launchAgentsPath(); }

std::optional<QString> LaunchAgentStartupItem::installedAgentPath() const {
  if (fileName_.isEmpty()) return std::nullopt;
  return launchAgentsPath() + QLatin1Char('/') + fileName_;
}

bool LaunchAgentStartupItem::createOwnerOnlyFolder(const QString& path, QString* error) {
  // An absolute path without a trailing slash lets path() below yield the real parent.
  const QString dir = QDir::cleanPath(QDir(path).absolutePath());
  if (QFileInfo(dir).isDir()) return true;
  const QString parent = QFileInfo(dir).path();
  // Parents are made first. The recursion ends at a folder that exists, or at the root, which is
  // its own parent.
  if (parent != dir && !createOwnerOnlyFolder(parent, error)) return false;
  constexpr QFile::Permissions kOwnerOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
  // The mode is set after the folder is made, so the umask cannot narrow it.
  if ((!QDir().mkdir(dir, kOwnerOnly) && !QFileInfo(dir).isDir()) ||
      !QFile::setPermissions(dir, kOwnerOnly)) {
    if (error) *error = QStringLiteral("cannot create the folder %1").arg(dir);
    return false;
  }
  return true;
}

void LaunchAgentStartupItem::createAgentPath() {
  QString error;
  // A failure here is logged without touching lastError_, since install makes its own attempt at
  // the folder and reports that.
  if (!createOwnerOnlyFolder(launchAgentsPath(), &error))
    Log::error(logcat::system(), QStringLiteral("Start at login: %1").arg(error));
}

void LaunchAgentStartupItem::install() { write(true); }

void LaunchAgentStartupItem::write(bool enabled) {
  const std::optional<QString> path = installedAgentPath();
  if (!path) return;
  // The folder may have gone since the item was made.
  QString error;
  if (!createOwnerOnlyFolder(launchAgentsPath(), &error)) {
    fail(error);
    return;
  }
  const QByteArray content = agents().agentFileContent(
      {label_, executablePath_, programArguments_.value_or(QStringList()), enabled});
  QSaveFile file(*path);
  // Flushed before the commit, which does not fail on an error met while flushing its
  // buffer (a full disk would leave a truncated file in place).
  if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() || !file.flush() ||
      !file.commit()) {
    fail(QStringLiteral("cannot write %1 (%2)").arg(*path, file.errorString()));
    file.cancelWriting();
    return;
  }
  lastError_.clear();
}

void LaunchAgentStartupItem::uninstall() {
  const std::optional<QString> path = installedAgentPath();
  if (!path) return;
  QFile file(*path);
  // remove also returns false for a file that was not there; only one that still exists counts as
  // a failure.
  if (!file.remove() && QFileInfo(*path).exists()) {
    fail(QStringLiteral("cannot remove %1 (%2)").arg(*path, file.errorString()));
    return;
  }
  lastError_.clear();
}

std::optional<QByteArray> LaunchAgentStartupItem::readAgentFile() const {
  const std::optional<QString> path = installedAgentPath();
  if (!path) return std::nullopt;
  QFile file(*path);
  if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxAgentFileBytes) return std::nullopt;
  return file.read(kMaxAgentFileBytes);
}

bool LaunchAgentStartupItem::isInstalled() const {
  const std::optional<QString> path = installedAgentPath();
  if (!path || !QFileInfo::exists(*path)) return false;
  // A file that does not read counts as there: it is not ours to call off.
  const std::optional<QByteArray> content = readAgentFile();
  return !content || agents().isAgentFileEnabled(*content);
}

void LaunchAgentStartupItem::updateExecutablePath() {
  const std::optional<QByteArray> content = readAgentFile();
  if (!content) return;
  const std::optional<QString> program = agents().programOfAgentFile(*content);
  if (!program || *program == executablePath_) return;
  Log::info(logcat::system(),
            QStringLiteral("Start at login: %1 ran %2; it now runs %3")
                .arg(*installedAgentPath(), TerminalText::escaped(*program), executablePath_));
  // The atomic replacement is the removal and the new file in one step: a write that
  // fails keeps the old agent; one the session switched off stays off.
  write(agents().isAgentFileEnabled(*content));
}

void LaunchAgentStartupItem::fail(const QString& error) {
  lastError_ = error;
  Log::error(logcat::system(), QStringLiteral("Start at login: %1").arg(error));
}
