#pragma once

#include <xcb/xcb.h>

#include <QHash>
#include <map>
#include <memory>

#include "platform/WorkspaceService.h"
#include "platform/x11/DesktopEntry.h"
#include "platform/x11/X11WindowRequests.h"
#include "platform/x11/X11Windows.h"

namespace platform::x11 {

class X11Connection;

// The workspace on X11: the frontmost application owns the active window, an activation
// is a change of the active window to another application, and installed applications
// are desktop entries (an application's location is its .desktop file).
class X11Workspace : public WorkspaceService {
 public:
  // `windows` answers the queries (shared with the window service); `requests` sends the
  // activations.
  X11Workspace(X11Connection& connection, X11Windows& windows, X11WindowRequests& requests,
               QString ownBundleIdentifier);
  ~X11Workspace() override;

  std::optional<RunningApplication> frontmostApplication() override;
  std::unique_ptr<Subscription> subscribeActivations(ActivationHandler handler) override;
  QImage iconForApplication(const QString& bundleLocation) override;
  QImage iconForFile(const QString& path) override;
  QString locationOfApplication(const QString& bundleIdentifier) override;
  bool openUrl(const QUrl& url) override;
  bool launchApplication(const QString& location) override;
  // A _NET_ACTIVE_WINDOW request to the manager for a client window, as a pager sends it
  // (source 2) with the server's current time; false when the window is gone.
  bool activate(xcb_window_t window);
  // The _NET_WM_NAME of the manager's check window (_NET_SUPPORTING_WM_CHECK), when that
  // window confirms it (it points to itself), as EWMH has it.
  QString windowManagerName() override;
  // _NET_WM_STATE_SKIP_TASKBAR and _NET_WM_STATE_SKIP_PAGER: written into the property of a
  // window not mapped yet (the toolkit keeps the states it finds there when it maps the
  // window), asked of the manager for a mapped one. Returns after a round trip, so that the
  // toolkit's own connection sees the property.
  void keepOffTaskBar(std::uint64_t nativeWindow) override;

  // The application owning a client window.
  std::optional<RunningApplication> applicationOf(xcb_window_t window);
  // An identifier from another program, made safe to keep: control characters removed,
  // bounded, and none when nothing usable is left.
  static QString cleanIdentifier(const QString& text);
  // The largest-but-reasonable image of a _NET_WM_ICON value; null on garbage.
  static QImage iconFromCardinals(const std::vector<std::uint32_t>& data, int wanted);

 private:
  class ActivationSubscription;
  void onActiveWindowChanged();

  X11Connection& connection_;
  X11Windows& windows_;
  X11WindowRequests& requests_;
  QString ownBundleIdentifier_;
  DesktopEntries entries_;
  int listener_ = 0;
  std::map<int, ActivationHandler> handlers_;
  int nextHandler_ = 1;
  std::optional<X11Windows::Owner> lastFront_;
  QHash<QString, xcb_window_t> windowOfLocation_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace platform::x11
