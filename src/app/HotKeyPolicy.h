#pragma once

#include <QKeySequence>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

#include "core/WindowState.h"
#include "platform/WorkspaceService.h"
#include "shortcuts/CarbonKeyEvent.h"

class CarbonEventManager;
class Model;
class WindowState;

// Which shortcuts are grabbed, and when. The states of the application in front win over the
// global states, which win over the default states; the move-to-next-display shortcut wins
// over them all. While a popover is open nothing is grabbed, so that its recorder can take
// any combination: the flow that opened it takes the grabs out and puts them back as it
// ends, and meanwhile a change of the store leaves them out. Holds the registry weakly,
// since the application owns it; main thread only.
class HotKeyPolicy {
 public:
  // The popovers open now.
  struct Popovers {
    bool save = false;
    bool edit = false;
  };
  // The move shortcut as its menu item shows it: an empty sequence when there is none.
  struct MoveShortcut {
    QKeySequence keyEquivalent;
    QString text;
  };

  // A fired state's shortcut hands the state to `apply`; a fired move shortcut performs
  // `moveAction` on `moveTarget`, held weakly.
  HotKeyPolicy(std::shared_ptr<Model> model, std::weak_ptr<CarbonEventManager> registry,
               WindowState::KeyEventHandler apply, std::weak_ptr<void> moveTarget,
               CarbonKeyEvent::Action moveAction);

  // The registered set is always derived from the store, never restored from the defaults.
  void setupCarbonEventManager();

  // The states whose shortcuts are grabbed while `front` is in front (none: no application
  // tracked): for each combination key the last of the default states, then the global
  // states, then the states of that application; a state without a shortcut grabs none.
  // In the order of their combination keys.
  std::vector<std::shared_ptr<WindowState>> statesToGrab(
      const std::optional<platform::RunningApplication>& front) const;

  // Takes every grab out, then grabs the shortcuts of statesToGrab and, last, so that it
  // takes the hot key from a state with the same shortcut, the move shortcut. Gives the move
  // shortcut to show; none when there is no registry or no store, and nothing was grabbed.
  std::optional<MoveShortcut> addEventHandlers(
      const std::optional<platform::RunningApplication>& front);

  // Whether a change of the store, or of a setting the shortcuts show, puts the grabs back
  // at once: not while either popover is open, since each puts them back as it closes.
  static bool grabsAfterStoreChange(Popovers open);
  // Why a grabbed shortcut does not fire: the platform refused its grab (another program
  // holds it, or the keyboard lacks the key). Empty when it fires, or is not grabbed.
  QString unavailableReason(const CarbonKeyEvent& event) const;
  // One line per grabbed shortcut that does not fire, with the state it belongs to ("the
  // move to the next display" for that shortcut), e.g. "Ctrl+Alt+Left (Left Half) is used by
  // another program"; in the order of the states.
  QStringList unavailableShortcuts() const;
  // Whether another application coming to the front puts them back, with its own states:
  // not while either popover shows (the save popover follows that application instead).
  static bool grabsAfterActivation(Popovers open);

 private:
  std::shared_ptr<Model> model_;
  std::vector<std::shared_ptr<WindowState>> grabbed_;
  std::shared_ptr<CarbonKeyEvent> move_;
  std::weak_ptr<CarbonEventManager> registry_;
  WindowState::KeyEventHandler apply_;
  std::weak_ptr<void> moveTarget_;
  CarbonKeyEvent::Action moveAction_;
};
