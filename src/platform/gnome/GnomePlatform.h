#pragma once

#include <QString>
#include <memory>

#include "platform/Platform.h"
#include "platform/common/BuildApplicationIdentity.h"
#include "platform/common/DesktopEntryLaunchAgents.h"
#include "platform/common/HeadlessPlatform.h"
#include "platform/common/QtClock.h"
#include "platform/common/SystemLogSink.h"
#include "platform/common/XdgUserFolders.h"

namespace platform::gnome {

class GnomeShellAgent;
class GnomeWindows;
class GnomeKeyGrabs;
class GnomeDisplays;
class GnomeWorkspace;
class GnomeKeyboardLayout;
class GnomeStatusItem;

// The backend of a GNOME session on Wayland. An ordinary Wayland client may neither read
// nor move other windows nor grab keys, so windows, keys and monitors go through Paneward's
// GNOME Shell extension on the session bus; the rest are the desktop's common services.
class GnomePlatform : public Platform {
 public:
  // Whether this process runs in a GNOME session on Wayland (XDG_SESSION_TYPE and
  // XDG_CURRENT_DESKTOP say so).
  static bool isGnomeWaylandSession();
  // The backend on the session bus; none, with `error` set, when there is no bus. Made
  // after the toolkit's application object.
  static std::unique_ptr<GnomePlatform> connect(QString* error);
  ~GnomePlatform() override;

  // Whether the extension answers, and why not: what the user must do.
  bool hasExtension();
  QString extensionProblem();

  DisplayService& displays() override;
  KeyboardLayout& keyboardLayout() override;
  ApplicationIdentity& identity() override { return identity_; }
  UserFolders& folders() override { return folders_; }
  LogSink& log() override { return log_; }
  WorkspaceService& workspace() override;
  SoundService& sounds() override { return headless_.sounds(); }
  // The status-notifier item, which the extension shows in the top bar.
  StatusItemService& statusItem() override;
  LaunchAgentService& launchAgents() override { return launchAgents_; }
  WindowService& windows() override;
  KeyGrabService& keyGrabs() override;
  Clock& clock() override { return clock_; }

 private:
  GnomePlatform();

  HeadlessPlatform headless_;
  BuildApplicationIdentity identity_;
  XdgUserFolders folders_;
  SystemLogSink log_;
  DesktopEntryLaunchAgents launchAgents_{folders_, QStringLiteral("Paneward"),
                                         identity_.bundleIdentifier()};
  QtClock clock_;
  std::unique_ptr<GnomeShellAgent> agent_;
  std::unique_ptr<GnomeKeyboardLayout> keyboard_;
  std::unique_ptr<GnomeStatusItem> statusItem_;
  std::unique_ptr<GnomeWindows> windows_;
  std::unique_ptr<GnomeKeyGrabs> keyGrabs_;
  std::unique_ptr<GnomeDisplays> displays_;
  std::unique_ptr<GnomeWorkspace> workspace_;
};

}  // namespace platform::gnome
