#pragma once

#include <memory>

#include "platform/Platform.h"
#include "platform/common/BuildApplicationIdentity.h"
#include "platform/common/DesktopEntryLaunchAgents.h"
#include "platform/common/SystemLogSink.h"
#include "platform/common/UsKeyboardLayout.h"
#include "platform/common/XdgUserFolders.h"

namespace platform {

// The backend of a process without a window system (the command line): real folders,
// log, identity and autostart entries; no displays, no windows to control, no hot keys, no sounds.
class HeadlessPlatform : public Platform {
 public:
  HeadlessPlatform();
  ~HeadlessPlatform() override;

  DisplayService& displays() override;
  KeyboardLayout& keyboardLayout() override { return keyboard_; }
  ApplicationIdentity& identity() override { return identity_; }
  UserFolders& folders() override { return folders_; }
  LogSink& log() override { return log_; }
  WorkspaceService& workspace() override;
  SoundService& sounds() override;
  StatusItemService& statusItem() override;
  LaunchAgentService& launchAgents() override { return launchAgents_; }

 private:
  struct Services;
  UsKeyboardLayout keyboard_;
  BuildApplicationIdentity identity_;
  XdgUserFolders folders_;
  SystemLogSink log_;
  DesktopEntryLaunchAgents launchAgents_;
  std::unique_ptr<Services> services_;
};

}  // namespace platform
