#pragma once

#include <QObject>
#include <memory>
#include <optional>

#include "platform/WorkspaceService.h"

class Settings;
class StatusItemController;

// The application delegate: the start-up order, the one request for accessibility trust,
// the status item controller it owns, and the application-wide actions. The running
// Application makes it after the store and the hot-key registry and destroys it first.
// Main thread only.
class AppDelegate : public QObject {
  Q_OBJECT

 public:
  AppDelegate();
  ~AppDelegate() override;
  AppDelegate(const AppDelegate&) = delete;
  AppDelegate& operator=(const AppDelegate&) = delete;

  // The delegate of the running Application once its launch has begun to finish; none
  // before applicationDidFinishLaunching and without an Application.
  static AppDelegate* instance();

  // Start-up, in this order.
  void applicationWillFinishLaunching();
  void applicationDidFinishLaunching();
  void setupAccessibility();
  void setupStatusItem();
  // The store's and the preferences' notices reach the user as desktop notifications.
  void tellStoreNotices();
  // Called by the trust timer when the access is missing: on Linux it only logs, as no
  // settings program grants the access.
  void bringPrefsForward();

  // Actions of the menu.
  // Switches start at login: the menu's check mark first, then the login agent.
  void runAtStartup();
  // Shows the settings window in front, made on first use and kept.
  void settings();
  void restoreWindowStates();
  void quit();
  void checkForUpdates();
  // Does nothing: no update framework is bundled, and nothing schedules it.
  void checkForUpdatesInBackground();
  void sendFeedback();
  void openFAQ();

  const std::shared_ptr<StatusItemController>& statusItemController() const {
    return statusItemController_;
  }
  // The settings window's controller; none until settings() first ran.
  Settings* settingsController() const { return settings_.get(); }
  const std::optional<platform::RunningApplication>& frontMostAppBeforeRunning() const {
    return frontMostAppBeforeRunning_;
  }

 signals:
  // applicationDidFinishLaunching is done: the status item shows, the hot keys are in.
  void launched();

 private:
  bool finishingLaunch_ = false;
  std::optional<platform::RunningApplication> frontMostAppBeforeRunning_;
  std::shared_ptr<StatusItemController> statusItemController_;
  // Made after the controller, destroyed before it.
  std::unique_ptr<Settings> settings_;
};
