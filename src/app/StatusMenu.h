#pragma once

#include <QKeySequence>
#include <QMetaType>
#include <QObject>
#include <QRect>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "platform/ClockTimer.h"
#include "platform/Platform.h"
#include "platform/StatusItemService.h"

class FocusTracker;
class Image;
class LaunchAgentStartupItem;
class MenuTitle;
class CarbonKeyEvent;
class Model;
class QAction;
class QMenu;
class WindowState;

namespace Ui {
class StatusMenu;
}

// A state item carries its state as the item's data; the signals carry states too.
Q_DECLARE_METATYPE(std::shared_ptr<WindowState>)

// The status menu: its fixed part from the interface file, the list of window states built
// afresh each time it opens (for the application the tracker has in front) and removed half
// a second after it closes, its placement beside the icon, the key equivalents of the open
// menu, and the web pages it links. What the user chooses it announces; the controller
// carries it out. The store, the login agent and the tracker are the controller's and
// outlive the menu. Main thread only.
class StatusMenu : public QObject {
  Q_OBJECT

 public:
  // The tag of every item the menu adds, and only of those.
  static constexpr qint64 kDynamicItemTag = 210;
  // Where the dynamic items start: after the interface file's first three items.
  static constexpr int kFirstDynamicIndex = 3;

  // The event that opened the menu: how the status item was activated and the
  // device-independent modifier flags held then.
  struct MenuOpening {
    platform::StatusItemActivation reason = platform::StatusItemActivation::Trigger;
    std::uint64_t modifierFlags = 0;
  };

  // Loads the menu from its interface file, with start at login checked while the login
  // agent is installed.
  StatusMenu(std::shared_ptr<Model> model, FocusTracker& tracker,
             std::shared_ptr<LaunchAgentStartupItem> launchAgentStartupItem);
  ~StatusMenu() override;
  StatusMenu(const StatusMenu&) = delete;
  StatusMenu& operator=(const StatusMenu&) = delete;

  QMenu* menu() const { return statusItemMenu_.get(); }
  // The start-at-login entry.
  QAction* startupItem() const;
  // The move-to-next-display entry; the interface file's, unless another was set.
  QAction* moveToNextDisplayItem() const { return moveToNextDisplayItem_; }
  void setMoveToNextDisplayItem(QAction* item) { moveToNextDisplayItem_ = item; }

  // The status item was activated: a left click opens the menu beside the icon, built first
  // so that its size is known; a menu the tray host opened moves off the icon.
  void statusItemActivated(platform::StatusItemActivation reason);
  // The event the next menuNeedsUpdate reads: the activation records it just before the
  // menu opens (tests set it). A menu opened without one was opened by the tray host's own
  // context-menu request.
  void setMenuOpening(std::optional<MenuOpening> opening) { menuOpening_ = opening; }

  // The menu is about to show: the tracking is refreshed, the items are built for the
  // opening's layout (flat from a context request or with Option held), then `rebuilt`.
  void menuNeedsUpdate();
  void menuDidClose();
  void removeMenuItems();
  // Whether the removal of the dynamic items is pending.
  bool isMenuRemovalPending() const { return destroyMenuTimer_.isActive(); }
  // The closed menu's items go now when their removal is pending: what they show changed.
  void removeMenuItemsIfClosed();
  // The displays changed: the move item follows, and the closed menu's items go.
  void displaysChanged();
  void rebuildMenuFlat(bool flat);
  // An item titled with the application of the (non-empty) list, with a submenu of its
  // states; untagged.
  QAction* itemWithMenuForKeyEvents(const std::vector<std::shared_ptr<WindowState>>& states,
                                    bool includeAppBundle);
  // A click on a state item: Option and Shift remove the state, Option edits it, else it is
  // applied.
  void onMenuItemClicked(QAction* item);
  // The web pages of the menu's last items.
  void sendFeedback();
  void checkForUpdates();
  static void openFAQ();

  // The state a state item stands for; none for any other item.
  static std::shared_ptr<WindowState> representedWindowState(const QAction* item);
  // The menu's key equivalent for a key code and device-independent modifier flags: the
  // toolkit key of a named key (Left, F1, Return), else of what the key types on the current
  // layout; empty when it has neither.
  static QKeySequence keyEquivalent(std::uint64_t keyCode, std::uint64_t modifiers);

  // Why a state's shortcut does not fire (its grab was refused), empty when it does: such a
  // shortcut shows as unavailable, with the reason as the item's tool tip, and the open menu
  // does not answer it either.
  void setUnavailableReason(std::function<QString(const CarbonKeyEvent& event)> reason) {
    unavailableReason_ = std::move(reason);
  }

 signals:
  // The application-wide actions of the menu, for the application delegate.
  void runAtStartupRequested();
  void settingsRequested();
  void restoreWindowStatesRequested();
  void quitRequested();
  void sendFeedbackRequested();
  void checkForUpdatesRequested();
  void saveRequested();
  void moveRequested();
  void applyRequested(const std::shared_ptr<WindowState>& state);
  void editRequested(const std::shared_ptr<WindowState>& state);
  // Option and Shift: the state goes from the store; its item leaves the menu after this.
  void removeRequested(const std::shared_ptr<WindowState>& state);
  // menuNeedsUpdate built the items; a hot key refused earlier may be asked for again.
  void rebuilt();

 private:
  // Moves the open menu off its icon, when the toolkit placed it over the icon, to just
  // below or, without room there, just above it.
  void placeMenuBesideIcon(const QRect& icon);
  // Keeps the menu within the room above or below its icon, whichever is taller: a longer
  // menu scrolls there.
  void fitMenuBesideIcon();
  QAction* makeStateItem(const std::shared_ptr<WindowState>& state, const Image& image);
  // An empty submenu of the status menu, styled and watched as the status menu is.
  QMenu* makeSubmenu();
  bool eventFilter(QObject* watched, QEvent* event) override;

  std::shared_ptr<Model> model_;
  FocusTracker& tracker_;
  std::shared_ptr<LaunchAgentStartupItem> launchAgentStartupItem_;
  std::unique_ptr<QMenu> statusItemMenu_;
  std::unique_ptr<Ui::StatusMenu> ui_;
  QAction* moveToNextDisplayItem_ = nullptr;
  std::optional<MenuOpening> menuOpening_;
  // The items go this long after the menu closed, unless it opens again first.
  std::function<QString(const CarbonKeyEvent& event)> unavailableReason_;
  platform::ClockTimer destroyMenuTimer_{platform::Platform::current().clock(),
                                         std::chrono::milliseconds(500),
                                         [this] { removeMenuItems(); }};
  // The open menu's key equivalents: the states of the top list that show a shortcut.
  std::vector<std::pair<QKeySequence, std::shared_ptr<WindowState>>> menuShortcuts_;
  // How the items of the open menu are titled (their font and widest title).
  std::shared_ptr<const MenuTitle> menuTitle_;
  // The items were built for the opening under way, before the menu was placed.
  bool menuPrebuilt_ = false;
};
