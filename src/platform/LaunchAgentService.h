#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

namespace platform {

// A per-user login agent: the program the desktop session runs when the user logs in.
struct LaunchAgent {
  QString label;
  QString program;        // absolute path
  QStringList arguments;  // written only when there are any
  // Whether the session runs it; a disabled agent stays in place, switched off.
  bool enabled = true;
};

// Where the desktop keeps its per-user login agents, and the form of an agent's file.
// Writing, replacing and removing the files is done above the seam.
class LaunchAgentService {
 public:
  virtual ~LaunchAgentService() = default;

  // The folder the session reads at login.
  virtual QString launchAgentsPath() = 0;
  // The name of the file of the agent with that label.
  virtual QString fileNameForLabel(const QString& label) = 0;
  // The file's content for an agent.
  virtual QByteArray agentFileContent(const LaunchAgent& agent) = 0;
  // The program an agent file runs; none when the content is no agent file of this form
  // or names no program. The content is untrusted.
  virtual std::optional<QString> programOfAgentFile(const QByteArray& content) = 0;
  // Whether the session runs the agent the content describes, or it was switched off there
  // (the desktop's own settings can do that without removing the file). Untrusted content.
  virtual bool isAgentFileEnabled(const QByteArray& content) {
    (void)content;
    return true;
  }
};

}  // namespace platform
