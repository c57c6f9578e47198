#pragma once

#include <QObject>
#include <memory>
#include <optional>

#include "platform/WorkspaceService.h"

class CarbonEventManager;
class Model;
class Settings;
class StatusItemController;

// The application delegate: the start-up order, the one request for accessibility trust,
// the status item controller it owns, and the application-wide actions. The running
// Application makes it after the store and the hot-key registry and destroys it first.
// Main thread only.
class AppDelegate : public QObject {
  Q_OBJECT

 public:
  // Serves `model` and grabs through `registry` (held weakly: the application owns both).
  AppDelegate(std::shared_ptr<Model> model, std::weak_ptr<CarbonEventManager> registry);
  ~AppDelegate() override;
  AppDelegate(const AppDelegate&) = delete;
  AppDelegate& operator=(const AppDelegate&) = delete;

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
  std::shared_ptr<Model> model_;
  std::unique_ptr<platform::Subscription> prefsTimer_;
  std::weak_ptr<CarbonEventManager> registry_;
  std::optional<platform::RunningApplication> frontMostAppBeforeRunning_;
  std::shared_ptr<StatusItemController> statusItemController_;
  // Made after the controller, destroyed before it.
  std::unique_ptr<Settings> settings_;
};
