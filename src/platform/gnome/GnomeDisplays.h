#pragma once

#include <QJsonValue>
#include <QObject>

#include "platform/DisplayService.h"

namespace platform::gnome {

class GnomeShellAgent;

// The shell's monitors with their work areas (what the top bar and docks leave), through
// the extension's agent; the toolkit's screens while the agent is away. A monitor's number
// is its place in the shell's list plus one.
class GnomeDisplays : public QObject, public DisplayService {
  Q_OBJECT

 public:
  explicit GnomeDisplays(GnomeShellAgent& agent);

  // The records of the agent's monitor list; none when it is not one.
  static std::optional<std::vector<DisplayRecord>> recordsOf(const QJsonValue& monitors);

  std::optional<std::vector<DisplayRecord>> displayRecords() override;
  double menuBarHeight(DisplayId display) override;

 private:
  void refresh();
  static std::vector<DisplayRecord> fromScreens();

  GnomeShellAgent& agent_;
  std::optional<std::vector<DisplayRecord>> records_;  // none until read
};

}  // namespace platform::gnome
