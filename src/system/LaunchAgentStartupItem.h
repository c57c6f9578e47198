#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// Starting this program when the user logs in: a per-user login agent file in the folder
// the desktop session reads at login, written, removed, tested and repaired here. The
// file's place and form are the platform's (an autostart entry on a Linux desktop). Writing
// the file takes effect at the next login; nothing is started or stopped now. Failures are
// logged and kept in lastError(); callers learn the outcome from isInstalled(). Main thread
// only.
class LaunchAgentStartupItem {
 public:
  // The largest agent file read back.
  static constexpr qint64 kMaxAgentFileBytes = 1024 * 1024;

  // Stores the three values. The folder is made by install(), not here: a user who never
  // switches start at login on gets no folder of login agents.
  LaunchAgentStartupItem(QString executablePath, QString fileName, QString label);
  // The same for the running program.
  LaunchAgentStartupItem(QString fileName, QString label);

  // The folder of login agents, and the agent's file in it (none without a file name).
  QString launchAgentsPath() const;
  std::optional<QString> installedAgentPath() const;
  // Makes the folder, readable by the owner only, when it is missing.
  void createAgentPath();
  // Writes the agent file atomically, enabled, replacing an earlier one.
  void install();
  // Removes the agent file; a missing file is no error.
  void uninstall();
  // Whether the agent file exists and the session has not switched it off.
  bool isInstalled() const;
  // Rewrites an installed agent whose program is not executablePath(), switched off when it
  // was; an agent that names no program, or does not read, is left as it is.
  void updateExecutablePath();

  const QString& label() const { return label_; }
  void setLabel(const QString& label) { label_ = label; }
  const QString& fileName() const { return fileName_; }
  void setFileName(const QString& fileName) { fileName_ = fileName; }
  const QString& executablePath() const { return executablePath_; }
  void setExecutablePath(const QString& path) { executablePath_ = path; }
  const std::optional<QStringList>& programArguments() const { return programArguments_; }
  void setProgramArguments(std::optional<QStringList> arguments) {
    programArguments_ = std::move(arguments);
  }
  // Why the last install or uninstall failed; empty after one that succeeded.
  const QString& lastError() const { return lastError_; }

  // Makes `path` and its missing parents as folders for the owner only (0700); a folder
  // that exists is left as it is. False, with `error` set, when it cannot be made.
  static bool createOwnerOnlyFolder(const QString& path, QString* error);

 private:
  void fail(const QString& error);
  // Writes the agent file atomically, on or off.
  void write(bool enabled);
  // The agent file's content, up to kMaxAgentFileBytes; none when it does not read.
  std::optional<QByteArray> readAgentFile() const;

  QString executablePath_;
  QString fileName_;
  QString label_;
  std::optional<QStringList> programArguments_;
  QString lastError_;
};
