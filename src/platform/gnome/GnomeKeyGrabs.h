#pragma once

#include <QObject>
#include <map>
#include <memory>

#include "platform/KeyGrabService.h"
#include "platform/gnome/HandlerList.h"

namespace platform::gnome {

class GnomeShellAgent;

// Global key combinations as the shell's accelerators, grabbed through the extension's
// agent; the shell answers 0 for one that it or another program holds. While the agent is
// away (the shell not started yet, the extension disabled on the lock screen) grabs are
// kept and made once it is back; those it then refuses are let go and the mapping
// subscribers told, so that their owners grab again and hear why.
class GnomeKeyGrabs : public QObject, public KeyGrabService {
  Q_OBJECT

 public:
  explicit GnomeKeyGrabs(GnomeShellAgent& agent);
  ~GnomeKeyGrabs() override;

  GrabResult grab(KeyCombination combination) override;
  void release(KeyCombination combination) override;
  std::unique_ptr<Subscription> subscribePresses(PressHandler handler) override;
  std::unique_ptr<Subscription> subscribeMappingChanges(std::function<void()> handler) override;
  bool isHeldByAnotherProgram(KeyCombination combination) override;
  // One Paneward per session talks to the agent: no other instance holds anything.
  bool isHeldByRunningInstance(KeyCombination) override { return false; }

 private:
  // The agent's action number for the accelerator; 0 when refused, none when unreachable.
  std::optional<unsigned> grabAccelerator(const QString& accelerator);
  void regrabAll();

  GnomeShellAgent& agent_;
  // Every combination held, with the agent's action (0 while waiting for the agent).
  std::map<KeyCombination, unsigned> held_;
  HandlerList<KeyCombination> presses_;
  HandlerList<> mappingChanges_;
};

}  // namespace platform::gnome
