#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>

#include "platform/Platform.h"
#include "platform/common/BuildApplicationIdentity.h"
#include "platform/common/DesktopEntryLaunchAgents.h"
#include "platform/common/QtClock.h"
#include "platform/common/SystemLogSink.h"
#include "platform/common/XdgUserFolders.h"

namespace platform::x11 {

class X11Connection;
class X11Displays;
class X11KeyboardLayout;
class X11Windows;
class X11KeyGrabs;
class X11WindowRequests;
class X11WindowService;
class X11Workspace;
class X11Sounds;
class X11StatusItem;

// The backend of one X server connection. Identity, folders, log and autostart entries are
// the desktop's common ones; everything else talks to the server.
class X11Platform : public Platform {
 public:
  // Connects to `displayName` (empty: $DISPLAY). None, with `error` set, when there is
  // no reachable server.
  static std::unique_ptr<X11Platform> connect(const QByteArray& displayName, QString* error);
  // Whether a server is reachable at `displayName`, without the toolkit (before an
  // application object exists). False, with `error` set, when not.
  static bool probe(const QByteArray& displayName, QString* error);
  ~X11Platform() override;

  DisplayService& displays() override;
  KeyboardLayout& keyboardLayout() override;
  ApplicationIdentity& identity() override { return identity_; }
  UserFolders& folders() override { return folders_; }
  LogSink& log() override { return log_; }
  WorkspaceService& workspace() override;
  SoundService& sounds() override;
  // The tray icon is made on first use, in a widgets application only.
  StatusItemService& statusItem() override;
  LaunchAgentService& launchAgents() override { return launchAgents_; }
  WindowService& windows() override;
  KeyGrabService& keyGrabs() override;
  Clock& clock() override { return clock_; }

  X11Connection& connection() { return *connection_; }
  X11Displays& x11Displays() { return *displays_; }
  X11Windows& x11Windows() { return *windows_; }
  X11Workspace& x11Workspace() { return *workspace_; }
  X11KeyGrabs& x11KeyGrabs() { return *keyGrabs_; }
  X11WindowService& x11WindowService() { return *windowService_; }
  // Runs once, on the main loop, when the connection to the server breaks.
  void setConnectionLostHandler(std::function<void()> handler);

 private:
  explicit X11Platform(std::unique_ptr<X11Connection> connection);

  BuildApplicationIdentity identity_;
  XdgUserFolders folders_;
  SystemLogSink log_;
  DesktopEntryLaunchAgents launchAgents_{folders_, QStringLiteral("Paneward"),
                                         identity_.bundleIdentifier()};
  QtClock clock_;
  std::unique_ptr<X11Connection> connection_;
  // The window queries of the window service and the workspace.
  std::unique_ptr<X11Windows> windows_;
  std::unique_ptr<X11WindowRequests> requests_;  // the one sender of window requests
  std::unique_ptr<X11Displays> displays_;
  std::unique_ptr<X11KeyboardLayout> keyboard_;
  std::unique_ptr<X11KeyGrabs> keyGrabs_;
  std::unique_ptr<X11Workspace> workspace_;
  std::unique_ptr<X11WindowService> windowService_;
  std::unique_ptr<X11Sounds> sounds_;
  std::unique_ptr<X11StatusItem> statusItem_;
};

}  // namespace platform::x11
