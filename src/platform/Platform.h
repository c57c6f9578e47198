#pragma once

#include <memory>

#include "platform/ApplicationIdentity.h"
#include "platform/Clock.h"
#include "platform/DisplayService.h"
#include "platform/KeyGrabService.h"
#include "platform/KeyboardLayout.h"
#include "platform/LaunchAgentService.h"
#include "platform/LogSink.h"
#include "platform/NotificationService.h"
#include "platform/SoundService.h"
#include "platform/StatusItemService.h"
#include "platform/UserFolders.h"
#include "platform/WindowService.h"
#include "platform/WorkspaceService.h"

namespace platform {

// One backend: the window system's services as the rest of the program sees them.
// Exactly one is current at a time; everything above platform/ reaches the window
// system only through Platform::current().
class Platform {
 public:
  virtual ~Platform() = default;

  virtual DisplayService& displays() = 0;
  virtual KeyboardLayout& keyboardLayout() = 0;
  virtual ApplicationIdentity& identity() = 0;
  virtual UserFolders& folders() = 0;
  virtual LogSink& log() = 0;
  virtual WorkspaceService& workspace() = 0;
  virtual SoundService& sounds() = 0;
  virtual StatusItemService& statusItem() = 0;
  virtual LaunchAgentService& launchAgents() = 0;
  // The typed services every backend offers. Until a backend has its own, these answer as
  // the headless backend does: no windows, no grabs, the real clock.
  virtual WindowService& windows();
  virtual KeyGrabService& keyGrabs();
  virtual Clock& clock();
  // The desktop's notifications. Until a backend has its own, this is the session bus's
  // notification service, with the current backend's status item for what it does not take.
  virtual NotificationService& notifications();

  // The current backend. Before one is installed this is the headless backend: XDG
  // folders, the system log, autostart entries, no displays, no windows, no hot keys.
  static Platform& current();
  // Makes `platform` current (not owned; it must outlive its use) and returns the one it
  // replaces. nullptr goes back to the headless backend.
  static Platform* install(Platform* platform);
};

}  // namespace platform
