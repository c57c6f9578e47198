#pragma once

#include <QString>
#include <memory>

#include "platform/Platform.h"
#include "platform/common/BuildApplicationIdentity.h"
#include "platform/common/DesktopEntryLaunchAgents.h"
#include "platform/common/SystemLogSink.h"
#include "platform/common/UsKeyboardLayout.h"
#include "platform/common/XdgUserFolders.h"

namespace platform::kwin {

class KWinApplications;
class KWinBridge;
class KWinDisplays;
class KWinKeyGrabs;
class KWinSounds;
class KWinWindows;
class KWinWorkspace;

// The backend of a KDE Plasma session on Wayland: Paneward's KWin script reports the
// windows and outputs and moves windows; the compositor's shortcut daemon holds the keys.
// Identity, folders, log, autostart entries and the tray icon are the desktop's common ones.
class KWinPlatform : public Platform {
 public:
  // Loads the script into the session's KWin and waits for its first report. None, with
  // `error` set, when KWin is not on the session bus or refused the script.
  static std::unique_ptr<KWinPlatform> connect(QString* error);
  ~KWinPlatform() override;

  DisplayService& displays() override;
  KeyboardLayout& keyboardLayout() override { return keyboard_; }
  ApplicationIdentity& identity() override { return identity_; }
  UserFolders& folders() override { return folders_; }
  LogSink& log() override { return log_; }
  WorkspaceService& workspace() override;
  SoundService& sounds() override;
  StatusItemService& statusItem() override;
  LaunchAgentService& launchAgents() override { return launchAgents_; }
  WindowService& windows() override;
  KeyGrabService& keyGrabs() override;

  // KWin's version, as it says it; empty when it does not.
  const QString& compositorVersion() const { return version_; }
  KWinBridge& bridge() { return *bridge_; }

 private:
  KWinPlatform();

  UsKeyboardLayout keyboard_;
  BuildApplicationIdentity identity_;
  XdgUserFolders folders_;
  SystemLogSink log_;
  DesktopEntryLaunchAgents launchAgents_{folders_, QStringLiteral("Paneward"),
                                         identity_.bundleIdentifier()};
  QString version_;
  std::unique_ptr<KWinBridge> bridge_;
  std::unique_ptr<KWinApplications> applications_;
  std::unique_ptr<KWinWindows> windows_;
  std::unique_ptr<KWinDisplays> displays_;
  std::unique_ptr<KWinKeyGrabs> keyGrabs_;
  std::unique_ptr<KWinWorkspace> workspace_;
  std::unique_ptr<KWinSounds> sounds_;
  std::unique_ptr<StatusItemService> statusItem_;
};

}  // namespace platform::kwin
