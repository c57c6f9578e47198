#pragma once

#include <QKeySequence>
#include <QObject>
#include <QString>
#include <QStringList>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "app/FocusTracker.h"
#include "app/StatusMenu.h"
#include "geometry/Rect.h"
#include "platform/StatusItemService.h"
#include "platform/WorkspaceService.h"
#include "ui/WindowStateFlowDelegate.h"

class AccessibilityElement;
class EditShortcutViewController;
class HotKeyPolicy;
class LaunchAgentStartupItem;
class CarbonEventManager;
class Model;
class Popover;
class QAction;
class QMenu;
class QuartzDisplay;
class SaveEditFlow;
class SaveShortcutViewController;
class WindowState;

namespace platform {
class Subscription;
}

// The controller behind the status item, and the wiring between its parts: the
// FocusTracker keeps a running picture of the window the user works in (the focused window
// of the frontmost application other than this one), the HotKeyPolicy decides which
// shortcuts are grabbed, the StatusMenu shows the store's states, and the SaveEditFlow
// runs the save and edit popovers. The controller itself applies window states to the
// tracked window and moves it between displays (StatusItemControllerApply.cpp), and carries
// out what the menu, the popovers, the store and the workspace announce. Its operations
// whose bodies moved into a part forward to it. Main thread only. The application delegate
// owns it; every callback, and both popovers, hold it weakly. Only the tracking exists from
// the start; the other parts are made by awakeFromNib, once the store is there.
class StatusItemController : public QObject,
                             public WindowStateFlowDelegate,
                             public std::enable_shared_from_this<StatusItemController> {
  Q_OBJECT

 public:
  // Serves the store `model` (none: nothing to show) and grabs through `registry`, held
  // weakly, as the application owns it.
  explicit StatusItemController(std::shared_ptr<Model> model = nullptr,
                                std::weak_ptr<CarbonEventManager> registry = {});
  ~StatusItemController() override;
  StatusItemController(const StatusItemController&) = delete;
  StatusItemController& operator=(const StatusItemController&) = delete;

  static constexpr qint64 kDynamicItemTag = StatusMenu::kDynamicItemTag;
  static constexpr int kFirstDynamicIndex = StatusMenu::kFirstDynamicIndex;
  using MenuOpening = StatusMenu::MenuOpening;

  // Set-up.
  // Runs awakeFromNib, which loads the status menu from its interface file.
  void initFromNib();
  // The store, the login agent, the status menu, the hot keys, the activation notices and
  // the two popovers, in this order.
  void awakeFromNib();
  void setupModel();
  // The login agent of this program, pointed at the running executable.
  void setupStartupItem();
  // Once: initFromNib, then the status item; with an application to track, the tracking
  // and the hot keys.
  void startStatusItem();

  // Tracking of the frontmost application and its focused window (FocusTracker).
  void setupNotifications();
  void workspaceDidActiveApplication(const platform::RunningApplication& application);
  void updateApplicationTracking();
  std::optional<platform::RunningApplication> updateCurrentApplication();
  void updateApplicationTrackingElements();
  std::shared_ptr<AccessibilityElement> updateApplicationElement();
  std::shared_ptr<AccessibilityElement> updateWindowElement();
  void updateWindowRect();
  void updateCurrentDisplay();
  // Pushes a fresh capture into the save popover while it shows / in any case.
  void updateSaveShortcutViewControllerIfOpen();
  void updateSaveShortcutViewController();

  // Applying a state to the focused window, and moving it to the next display.
  void applyWindowStateToActiveWindow(const std::shared_ptr<WindowState>& state);
  void moveToNextDisplay();
  std::shared_ptr<QuartzDisplay> getNextDisplayForWindowRect(const Rect& rect) const;
  bool isRectFullscreen(const Rect& rect, const std::shared_ptr<QuartzDisplay>& display) const;
  // Applies the first stored state of that name (and, in the second form, application
  // name); false when none matches.
  bool applyWindowStateNamed(const QString& name);
  bool applyWindowStateNamed(const QString& name, const QString& applicationName);

  // Hot keys (HotKeyPolicy), and the store's states on behalf of the popovers and the menu.
  void setupCarbonEventManager();
  // Grabs the shortcuts of the states for the application in front, and the move shortcut,
  // which its menu item then shows.
  void addEventHandlers();
  // False when the store refuses the state (it belongs to no application and is not global).
  bool addWindowState(const std::shared_ptr<WindowState>& state) override;
  void removeWindowState(const std::shared_ptr<WindowState>& state) override;

  // The save and edit flows (SaveEditFlow). Each removes every hot key, fills its popover
  // and shows it below the status item; the popover ends the flow.
  void setupSavePopover();
  void setupEditPopover();
  void saveWindowPosition();
  void editWindowState(const std::shared_ptr<WindowState>& state);
  void finishSavingWindowState() override;
  void finishEditingWindowState() override;
  void popoverDidDismiss() override;
  void bringSaveShortcutWindowForward();
  void bringEditShortcutWindowForward();
  // Hides this application's windows and gives the focus back to the tracked window.
  void hideApplication();
  Popover* savePopover() const;
  Popover* editPopover() const;
  SaveShortcutViewController* saveShortcutController() const;
  EditShortcutViewController* editShortcutController() const;
  bool isSavePopoverShown() const;

  // The status menu (StatusMenu); none of these does anything before setupUI.
  // Loads the menu, and carries out what it announces.
  void setupUI();
  void menuNeedsUpdate();
  void menuDidClose();
  void removeMenuItems();
  void rebuildMenuFlat(bool flat);
  // An item titled with the application of the (non-empty) list, with a submenu of its
  // states; untagged.
  QAction* itemWithMenuForKeyEvents(const std::vector<std::shared_ptr<WindowState>>& states,
                                    bool includeAppBundle);
  void onMenuItemClicked(QAction* item);
  void sendFeedback();
  void checkForUpdates();
  void openFAQ();
  // The state a state item stands for; none for any other item.
  static std::shared_ptr<WindowState> representedWindowState(const QAction* item) {
    return StatusMenu::representedWindowState(item);
  }
  // The menu's key equivalent for a key code and device-independent modifier flags.
  static QKeySequence keyEquivalent(std::uint64_t keyCode, std::uint64_t modifiers) {
    return StatusMenu::keyEquivalent(keyCode, modifiers);
  }
  QMenu* statusItemMenu() const { return menu_ ? menu_->menu() : nullptr; }
  // The event the next menuNeedsUpdate reads: the status item's activation listener
  // records it just before the menu opens (tests set it). A menu opened without one was
  // opened by the tray host's own context-menu request.
  void setMenuOpening(std::optional<MenuOpening> opening);
  // Whether the removal of the dynamic items is pending.
  bool isMenuRemovalPending() const { return menu_ && menu_->isMenuRemovalPending(); }

  // Fields.
  const std::shared_ptr<Model>& model() const { return model_; }
  // The status menu; none until setupUI made it.
  StatusMenu* statusMenu() const { return menu_.get(); }
  const std::shared_ptr<LaunchAgentStartupItem>& launchAgentStartupItem() const {
    return launchAgentStartupItem_;
  }
  // The status menu's start-at-login entry, checked while the login agent is installed;
  // none until the menu exists.
  QAction* startupItem() const { return menu_ ? menu_->startupItem() : nullptr; }
  const std::optional<platform::RunningApplication>& currentApplication() const {
    return tracker_->currentApplication();
  }
  void setCurrentApplication(std::optional<platform::RunningApplication> application) {
    tracker_->setCurrentApplication(std::move(application));
  }
  const std::shared_ptr<AccessibilityElement>& appElement() const { return tracker_->appElement(); }
  const std::shared_ptr<AccessibilityElement>& windowElement() const {
    return tracker_->windowElement();
  }
  const std::shared_ptr<AccessibilityElement>& previousAppElement() const {
    return tracker_->previousAppElement();
  }
  const std::shared_ptr<AccessibilityElement>& previousWindowElement() const {
    return tracker_->previousWindowElement();
  }
  const Rect& windowRect() const { return tracker_->windowRect(); }
  void setWindowRect(const Rect& rect) { tracker_->setWindowRect(rect); }
  const std::shared_ptr<QuartzDisplay>& currentDisplay() const {
    return tracker_->currentDisplay();
  }
  void setCurrentDisplay(std::shared_ptr<QuartzDisplay> display) {
    tracker_->setCurrentDisplay(std::move(display));
  }
  // The status menu's move-to-next-display entry; none until the menu exists.
  QAction* moveToNextDisplayItem() const {
    return menu_ ? menu_->moveToNextDisplayItem() : nullptr;
  }
  void setMoveToNextDisplayItem(QAction* item);

 private:
  void statusItemActivated(platform::StatusItemActivation reason);
  // The states or a preference the hot keys show changed: once the change is done, the
  // closed menu's items go and the hot keys are installed again, as far as the open
  // popovers let them.
  void followStoreChange();
  // The displays changed: the menu follows.
  void displaysChanged();
  bool isEditPopoverShown() const;
  // The flow, made by the first popover's set-up.
  SaveEditFlow& saveEditFlow();

  std::shared_ptr<Model> model_;
  std::shared_ptr<LaunchAgentStartupItem> launchAgentStartupItem_;
  // Declared before the parts that read it, so that it outlives them.
  std::weak_ptr<CarbonEventManager> registry_;
  bool modelFollowed_ = false;
  // The shortcuts last told as not firing, and the pending second look at them.
  static constexpr std::chrono::milliseconds kUnavailableCheckDelay{3000};
  void tellUnavailableShortcuts();
  QStringList toldUnavailable_;
  std::unique_ptr<platform::Subscription> unavailableCheck_;
  std::shared_ptr<FocusTracker> tracker_;
  std::unique_ptr<platform::Subscription> activations_;
  bool statusItemStarted_ = false;
  std::unique_ptr<StatusMenu> menu_;
  std::unique_ptr<platform::Subscription> statusItemActivations_;
  std::unique_ptr<platform::Subscription> displayChanges_;
  bool storeChangePending_ = false;
  std::unique_ptr<HotKeyPolicy> hotKeys_;
  std::unique_ptr<SaveEditFlow> flow_;
};
