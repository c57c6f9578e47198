#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "geometry/Rect.h"
#include "platform/WorkspaceService.h"

class QIcon;
class QMenu;

namespace platform {

// Why the status item was activated.
enum class StatusItemActivation {
  Trigger,      // a plain (left) click
  Context,      // a right click, or the keyboard's context-menu request
  MiddleClick,  // the middle button
  DoubleClick,
  Unknown,
};

// The program holding the tray, the place status items live in.
struct TrayHost {
  std::uint32_t window = 0;  // the window-system object that holds the tray
  QString name;              // its title; from another program, untrusted
  QString instanceName;      // its class pair (on X11 WM_CLASS); untrusted
  QString className;
};

// The application's one item in the desktop's tray (the status bar): its icon, tool tip
// and menu, where the tray host put it, and its clicks. Setting the icon, the tool tip or
// the menu of a hidden item is kept for when it shows.
class StatusItemService {
 public:
  using ActivationHandler = std::function<void(StatusItemActivation reason)>;

  virtual ~StatusItemService() = default;

  // Whether a tray host is there to take the item now.
  virtual bool isAvailable() = 0;
  // The host that would take the item, read from the window system; none when there is
  // none (or the backend cannot tell).
  virtual std::optional<TrayHost> trayHost() = 0;

  virtual void setVisible(bool visible) = 0;
  virtual bool isVisible() = 0;
  virtual void setIcon(const QIcon& icon) = 0;
  virtual void setToolTip(const QString& toolTip) = 0;
  // The menu the item opens on a right click. Not owned: the caller keeps the menu and its
  // actions, and clears it here (nullptr) before deleting it.
  virtual void setMenu(QMenu* menu) = 0;
  virtual QMenu* menu() = 0;
  // The icon's rectangle in the global desktop space, in the window system's pixels (the
  // space of the display bounds); none while it is hidden or the host reports none.
  virtual std::optional<Rect> geometry() = 0;
  // `handler` runs on the main thread for every activation, with its reason.
  virtual std::unique_ptr<Subscription> subscribeActivations(ActivationHandler handler) = 0;
  // A notification beside the icon (the tray host's balloon) for something the user must
  // know; nothing when the item is hidden or there is no host.
  virtual void showMessage(const QString& title, const QString& message) = 0;
};

}  // namespace platform
