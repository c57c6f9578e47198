#pragma once

#include <QKeySequence>
#include <QObject>
#include <QRect>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "geometry/Rect.h"
#include "platform/StatusItemService.h"
#include "platform/WorkspaceService.h"
#include "ui/WindowStateFlowDelegate.h"

class AccessibilityElement;
class CarbonKeyEvent;
class EditShortcutViewController;
class Image;
class LaunchAgentStartupItem;
class MenuTitle;
class Model;
class Popover;
class QAction;
class QLineEdit;
class QMenu;
class QuartzDisplay;
class SaveShortcutViewController;
class WindowState;

namespace platform {
class Subscription;
}
namespace Ui {
class StatusItemController;
}

// The controller behind the status item: it keeps a running picture of the window the user
// works in (the focused window of the frontmost application other than this one), applies
// window states to it and moves it between displays, and decides which shortcuts are
// registered. One class; its concerns sit in files of their own: set-up here, the tracking
// in StatusItemControllerTracking.cpp, applying and moving in StatusItemControllerApply.cpp,
// the hot keys in StatusItemControllerHotKeys.cpp, the status menu in
// StatusItemControllerMenu.cpp, the save and edit flows with their popovers in
// StatusItemControllerFlows.cpp. Main thread only. The application delegate owns it;
// every callback, and both popovers, hold it weakly.
class StatusItemController : public QObject,
                             public WindowStateFlowDelegate,
                             public std::enable_shared_from_this<StatusItemController> {
  Q_OBJECT

 public:
  // Every field empty.
  StatusItemController();
  ~StatusItemController() override;
  StatusItemController(const StatusItemController&) = delete;
  StatusItemController& operator=(const StatusItemController&) = delete;

  // The tag of every item the controller adds to the status menu, and only of those.
  static constexpr qint64 kDynamicItemTag = 210;
  // Where the dynamic items start: after the interface file's first three items.
  static constexpr int kFirstDynamicIndex = 3;

  // The event that opened the status menu: how the status item was activated and the
  // device-independent modifier flags held then.
  struct MenuOpening {
    platform::StatusItemActivation reason = platform::StatusItemActivation::Trigger;
    std::uint64_t modifierFlags = 0;
  };

  // Set-up.
  // Loads the status menu from its interface file and runs awakeFromNib.
  void initFromNib();
  void awakeFromNib();
  void setupModel();
  // The login agent of this program, pointed at the running executable.
  void setupStartupItem();
  // Once: initFromNib, then the status item; with an application to track, the tracking
  // and the hot keys.
  void startStatusItem();

  // Tracking of the frontmost application and its focused window.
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

  // Hot keys, and the store's states on behalf of the popovers and the menu.
  void setupCarbonEventManager();
  void addEventHandlers();
  // False when the store refuses the state (it belongs to no application and is not global).
  bool addWindowState(const std::shared_ptr<WindowState>& state) override;
  void removeWindowState(const std::shared_ptr<WindowState>& state) override;

  // The save and edit flows. Each removes every hot key, fills its popover and shows it
  // below the status item; the popover ends the flow.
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
  Popover* savePopover() const { return savePopover_.get(); }
  Popover* editPopover() const { return editPopover_.get(); }
  SaveShortcutViewController* saveShortcutController() const {
    return saveShortcutController_.get();
  }
  EditShortcutViewController* editShortcutController() const {
    return editShortcutController_.get();
  }
  bool isSavePopoverShown() const;

  // The status menu.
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
  static std::shared_ptr<WindowState> representedWindowState(const QAction* item);
  // The menu's key equivalent for a key code and device-independent modifier flags: the
  // toolkit key of a named key (Left, F1, Return), else of what the key types on the current
  // layout; empty when it has neither.
  static QKeySequence keyEquivalent(std::uint64_t keyCode, std::uint64_t modifiers);
  QMenu* statusItemMenu() const { return statusItemMenu_.get(); }
  // The event the next menuNeedsUpdate reads: the status item's activation listener
  // records it just before the menu opens (tests set it). A menu opened without one was
  // opened by the tray host's own context-menu request.
  void setMenuOpening(std::optional<MenuOpening> opening) { menuOpening_ = opening; }
  // Whether the removal of the dynamic items is pending.
  bool isMenuRemovalPending() const { return destroyMenuTimer_.isActive(); }

  // Fields.
  const std::shared_ptr<Model>& model() const { return model_; }
  const std::shared_ptr<LaunchAgentStartupItem>& launchAgentStartupItem() const {
    return launchAgentStartupItem_;
  }
  // The status menu's start-at-login entry, checked while the login agent is installed;
  // none until the menu exists.
  QAction* startupItem() const;
  const std::optional<platform::RunningApplication>& currentApplication() const {
    return currentApplication_;
  }
  void setCurrentApplication(std::optional<platform::RunningApplication> application) {
    currentApplication_ = std::move(application);
  }
  const std::shared_ptr<AccessibilityElement>& appElement() const { return appElement_; }
  const std::shared_ptr<AccessibilityElement>& windowElement() const { return windowElement_; }
  const std::shared_ptr<AccessibilityElement>& previousAppElement() const {
    return previousAppElement_;
  }
  const std::shared_ptr<AccessibilityElement>& previousWindowElement() const {
    return previousWindowElement_;
  }
  const Rect& windowRect() const { return windowRect_; }
  void setWindowRect(const Rect& rect) { windowRect_ = rect; }
  const std::shared_ptr<QuartzDisplay>& currentDisplay() const { return currentDisplay_; }
  void setCurrentDisplay(std::shared_ptr<QuartzDisplay> display) {
    currentDisplay_ = std::move(display);
  }
  // The status menu's move-to-next-display entry; none until the menu exists.
  QAction* moveToNextDisplayItem() const { return moveToNextDisplayItem_; }
  void setMoveToNextDisplayItem(QAction* item) { moveToNextDisplayItem_ = item; }

 private:
  // Shows a popover below the status item and gives the keyboard to its name field.
  void bringPopoverForward(Popover& popover, QLineEdit* nameField);
  // Attaches the three observers of a complete tracking update.
  void observeTrackedElements();
  void loadStatusItemMenu();
  void statusItemActivated(platform::StatusItemActivation reason);
  // The states or a preference the hot keys show changed: once the change is done, the
  // closed menu's items go and the hot keys are installed again (not while a popover is
  // open, which brings them back when it closes).
  void followStoreChange();
  // The displays changed: the move item follows, and the closed menu's items go.
  void displaysChanged();
  // Moves the open status menu off its icon, when the toolkit placed it over the icon, to
  // just below or, without room there, just above it.
  void placeMenuBesideIcon(const QRect& icon);
  // Keeps the status menu within the room above or below its icon, whichever is taller: a
  // longer menu scrolls there.
  void fitMenuBesideIcon();
  QAction* makeStateItem(const std::shared_ptr<WindowState>& state, const Image& image);
  // An empty submenu of the status menu, styled and watched as the status menu is.
  QMenu* makeSubmenu();
  bool eventFilter(QObject* watched, QEvent* event) override;

  std::shared_ptr<Model> model_;
  std::shared_ptr<LaunchAgentStartupItem> launchAgentStartupItem_;
  std::optional<platform::RunningApplication> currentApplication_;
  std::shared_ptr<AccessibilityElement> appElement_;
  std::shared_ptr<AccessibilityElement> windowElement_;
  std::shared_ptr<AccessibilityElement> previousAppElement_;
  std::shared_ptr<AccessibilityElement> previousWindowElement_;
  Rect windowRect_;
  std::shared_ptr<QuartzDisplay> currentDisplay_;
  std::unique_ptr<platform::Subscription> activations_;
  bool statusItemStarted_ = false;
  QAction* moveToNextDisplayItem_ = nullptr;
  std::unique_ptr<QMenu> statusItemMenu_;
  std::unique_ptr<Ui::StatusItemController> ui_;
  std::unique_ptr<platform::Subscription> statusItemActivations_;
  std::unique_ptr<platform::Subscription> displayChanges_;
  bool storeChangePending_ = false;
  std::optional<MenuOpening> menuOpening_;
  QTimer destroyMenuTimer_;
  // The open menu's key equivalents: the states of the top list that show a shortcut.
  std::vector<std::pair<QKeySequence, std::shared_ptr<WindowState>>> menuShortcuts_;
  // How the items of the open menu are titled (their font and widest title).
  std::shared_ptr<const MenuTitle> menuTitle_;
  // The items were built for the opening under way, before the menu was placed.
  bool menuPrebuilt_ = false;
  // The controllers outlive their popovers, which hold their views.
  std::unique_ptr<SaveShortcutViewController> saveShortcutController_;
  std::unique_ptr<EditShortcutViewController> editShortcutController_;
  std::unique_ptr<Popover> savePopover_;
  std::unique_ptr<Popover> editPopover_;
};
