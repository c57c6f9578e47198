#pragma once

#include <memory>

class WindowState;

// What the save and edit popovers ask of the controller that opened them: the store's
// states, and the ends of the two flows. The status item's controller implements it; the
// popovers hold it weakly, so they never reach above their own layer.
class WindowStateFlowDelegate {
 public:
  virtual ~WindowStateFlowDelegate() = default;

  // Hands a new state to the store without saving; false when the store refuses it.
  virtual bool addWindowState(const std::shared_ptr<WindowState>& state) = 0;
  // Removes the state from the store, and its hot key with it.
  virtual void removeWindowState(const std::shared_ptr<WindowState>& state) = 0;
  // A flow ends through its buttons: the store is written, the hot keys come back, the
  // popover closes and the application hides.
  virtual void finishSavingWindowState() = 0;
  virtual void finishEditingWindowState() = 0;
  // A popover closed itself (Escape): the flow ends without writing the store; the hot keys
  // come back and the application hides.
  virtual void popoverDidDismiss() = 0;
};
