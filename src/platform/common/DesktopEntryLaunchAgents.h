#pragma once

#include "platform/LaunchAgentService.h"
#include "platform/UserFolders.h"

namespace platform {

// Login agents of a Linux desktop session: autostart entries, desktop entries in
// $XDG_CONFIG_HOME/autostart/ that the session runs at login. The file is the label with
// ".desktop"; its Exec holds the program and its arguments, each quoted so that no path
// becomes a second argument or a field code, and the program is read back as Exec's
// first word.
class DesktopEntryLaunchAgents : public LaunchAgentService {
 public:
  // `name` and `icon` are the entry's Name and Icon.
  DesktopEntryLaunchAgents(UserFolders& folders, QString name, QString icon);

  QString launchAgentsPath() override;
  QString fileNameForLabel(const QString& label) override;
  QByteArray agentFileContent(const LaunchAgent& agent) override;
  std::optional<QString> programOfAgentFile(const QByteArray& content) override;
  bool isAgentFileEnabled(const QByteArray& content) override;

 private:
  UserFolders& folders_;
  QString name_;
  QString icon_;
};

}  // namespace platform
