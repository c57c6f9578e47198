#pragma once

#include "platform/LaunchAgentService.h"

namespace platform::sim {

// Login agents of the simulated desktop, in the property-list form a service manager reads
// at login: an XML property list named after the label with ".plist", in the folder
// Library/LaunchAgents of the simulated home, holding a dictionary of "Label",
// "LimitLoadToSessionType" ("Aqua"), "RunAtLoad" (true), "Program" and, only when there are
// arguments, "ProgramArguments".
class SimLaunchAgents : public LaunchAgentService {
 public:
  explicit SimLaunchAgents(QString home) : home_(std::move(home)) {}

  QString launchAgentsPath() override;
  QString fileNameForLabel(const QString& label) override;
  QByteArray agentFileContent(const LaunchAgent& agent) override;
  std::optional<QString> programOfAgentFile(const QByteArray& content) override;

 private:
  QString home_;
};

}  // namespace platform::sim
