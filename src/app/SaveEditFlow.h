#pragma once

#include <QObject>
#include <memory>

class CarbonEventManager;
class Model;
class EditShortcutViewController;
class FocusTracker;
class Popover;
class QLineEdit;
class SaveShortcutViewController;
class WindowState;
class WindowStateFlowDelegate;

// The save and edit flows: capture the tracked window into a new state, or offer a fresh
// capture to a saved one, in a popover below the status item. Opening a flow takes every
// hot key out, so that the popover's recorder can take any combination. The popovers'
// controllers tell the flow delegate how the flow ends (it writes the store and puts the
// hot keys back) and the delegate then closes the popover here; every way out hides this
// application and gives the focus back to the tracked window. The tracker must outlive the
// flow; the delegate and the registry are held weakly. Main thread only.
class SaveEditFlow : public QObject {
  Q_OBJECT

 public:
  SaveEditFlow(FocusTracker& tracker, std::weak_ptr<WindowStateFlowDelegate> delegate,
               std::weak_ptr<CarbonEventManager> registry, std::shared_ptr<Model> model);
  ~SaveEditFlow() override;
  SaveEditFlow(const SaveEditFlow&) = delete;
  SaveEditFlow& operator=(const SaveEditFlow&) = delete;

  // Each makes its popover once. Closing one from the window manager ends its flow as
  // Escape does: the delegate's popoverDidDismiss.
  void setupSavePopover();
  void setupEditPopover();

  // Opens the save popover on a fresh capture; beeps when the tracked window cannot be
  // moved or resized.
  void saveWindowPosition();
  // Opens the edit popover on the state, with the capture of the last tracking update.
  void editWindowState(const std::shared_ptr<WindowState>& state);
  // Pushes a fresh capture into the save popover while it shows / in any case.
  void updateSaveShortcutViewControllerIfOpen();
  void updateSaveShortcutViewController();
  // The ends of the flows, once the delegate has done its part: the popover closes (when
  // it has not closed itself) and the application hides.
  void closeSavePopover();
  void closeEditPopover();
  // Hides this application's windows and gives the focus back to the tracked window.
  void hideApplication();
  void bringSaveShortcutWindowForward();
  void bringEditShortcutWindowForward();

  Popover* savePopover() const { return savePopover_.get(); }
  Popover* editPopover() const { return editPopover_.get(); }
  SaveShortcutViewController* saveShortcutController() const {
    return saveShortcutController_.get();
  }
  EditShortcutViewController* editShortcutController() const {
    return editShortcutController_.get();
  }
  bool isSavePopoverShown() const;
  bool isEditPopoverShown() const;

 private:
  // Shows a popover below the status item and gives the keyboard to its name field.
  void bringPopoverForward(Popover& popover, QLineEdit* nameField);
  // A popover closed from the window manager: hidden, and the flow ends without a write.
  void dismiss(Popover& popover);
  void removeAllHotKeys();

  FocusTracker& tracker_;
  std::weak_ptr<WindowStateFlowDelegate> delegate_;
  std::weak_ptr<CarbonEventManager> registry_;
  std::shared_ptr<Model> model_;
  // The controllers outlive their popovers, which hold their views.
  std::unique_ptr<SaveShortcutViewController> saveShortcutController_;
  std::unique_ptr<EditShortcutViewController> editShortcutController_;
  std::unique_ptr<Popover> savePopover_;
  std::unique_ptr<Popover> editPopover_;
};
