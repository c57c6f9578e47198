#pragma once

#include <QTemporaryDir>
#include <memory>

#include "platform/Platform.h"
#include "platform/sim/SimClock.h"
#include "platform/sim/SimDisplays.h"
#include "platform/sim/SimIdentity.h"
#include "platform/sim/SimKeyGrabs.h"
#include "platform/sim/SimKeyboardLayout.h"
#include "platform/sim/SimLaunchAgents.h"
#include "platform/sim/SimLog.h"
#include "platform/sim/SimNotifications.h"
#include "platform/sim/SimSounds.h"
#include "platform/sim/SimStatusItem.h"
#include "platform/sim/SimUserFolders.h"
#include "platform/sim/SimWindows.h"
#include "platform/sim/SimWorkspace.h"

namespace platform::sim {

// The scriptable desktop every test runs on. Constructing one makes it the current
// platform (with its own temporary per-user folders and home); destroying it restores the one
// before. The typed accessors let a test arrange and inspect the desktop.
class SimDesktop : public Platform {
 public:
  SimDesktop();
  ~SimDesktop() override;
  SimDesktop(const SimDesktop&) = delete;
  SimDesktop& operator=(const SimDesktop&) = delete;

  DisplayService& displays() override { return displays_; }
  KeyboardLayout& keyboardLayout() override { return keyboard_; }
  ApplicationIdentity& identity() override { return identity_; }
  UserFolders& folders() override { return folders_; }
  LogSink& log() override { return log_; }
  WorkspaceService& workspace() override { return workspace_; }
  SoundService& sounds() override { return sounds_; }
  StatusItemService& statusItem() override { return statusItem_; }
  WindowService& windows() override { return windows_; }
  KeyGrabService& keyGrabs() override { return keyGrabs_; }
  Clock& clock() override { return clock_; }
  NotificationService& notifications() override { return notifications_; }
  LaunchAgentService& launchAgents() override {
    return launchAgentsForm_ ? *launchAgentsForm_ : launchAgents_;
  }

  SimDisplays& simDisplays() { return displays_; }
  SimKeyboardLayout& simKeyboard() { return keyboard_; }
  SimIdentity& simIdentity() { return identity_; }
  SimUserFolders& simFolders() { return folders_; }
  SimLog& simLog() { return log_; }
  SimWorkspace& simWorkspace() { return workspace_; }
  SimSounds& simSounds() { return sounds_; }
  SimWindows& simWindows() { return windows_; }
  SimKeyGrabs& simKeyGrabs() { return keyGrabs_; }
  SimClock& simClock() { return clock_; }
  SimStatusItem& simStatusItem() { return statusItem_; }
  SimNotifications& simNotifications() { return notifications_; }
  SimLaunchAgents& simLaunchAgents() { return launchAgents_; }
  // Another form of login agents in place of the simulated one (not owned; nullptr goes
  // back), so a test can run the login agent on a real desktop's form.
  void setLaunchAgentsForm(LaunchAgentService* form) { launchAgentsForm_ = form; }
  QString root() const { return root_.path(); }

 private:
  QTemporaryDir root_;
  SimDisplays displays_;
  SimKeyboardLayout keyboard_;
  SimIdentity identity_;
  SimUserFolders folders_;
  SimLog log_;
  SimWorkspace workspace_;
  SimSounds sounds_;
  SimWindows windows_{workspace_};
  SimKeyGrabs keyGrabs_;
  SimClock clock_;
  SimStatusItem statusItem_;
  SimNotifications notifications_;
  SimLaunchAgents launchAgents_;
  LaunchAgentService* launchAgentsForm_ = nullptr;
  Platform* previous_ = nullptr;
};

}  // namespace platform::sim
