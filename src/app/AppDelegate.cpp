#include "app/AppDelegate.h"

#include <QAction>
#include <QGuiApplication>
#include <QUrl>

#include "accessibility/AccessibilityHelper.h"
#include "app/Application.h"
#include "app/FirstStartNotice.h"
#include "app/StatusItemController.h"
#include "app/StatusMenu.h"
#include "core/Model.h"
#include "core/WindowState.h"
#include "platform/Platform.h"
#include "system/LaunchAgentStartupItem.h"
#include "system/Log.h"
#include "system/Tracking.h"
#include "system/WorkspaceUtils.h"
#include "ui/Settings.h"

namespace {

// One-shot timer of the start-up.
constexpr std::chrono::milliseconds kBringPrefsForward(1000);

platform::WorkspaceService& workspace() { return platform::Platform::current().workspace(); }

}  // namespace

AppDelegate::AppDelegate(std::shared_ptr<Model> model, std::weak_ptr<CarbonEventManager> registry)
    : model_(std::move(model)), registry_(std::move(registry)) {}

AppDelegate::~AppDelegate() = default;

void AppDelegate::applicationWillFinishLaunching() {
  // A tray utility: closing its settings window leaves it running.
  QGuiApplication::setQuitOnLastWindowClosed(false);
  // The window the user worked in before this process started is the first target.
  frontMostAppBeforeRunning_ = workspace().frontmostApplication();
}

void AppDelegate::applicationDidFinishLaunching() {
  // No crash reporter is bundled and nothing reads a crash-on-exceptions default; no update
  // framework is bundled, so no background check is scheduled either.
  setupAccessibility();
  setupStatusItem();
  // With the tray icon up: once ever, where the application is and what its keys do.
  FirstStartNotice::tellOnce(model_, platform::Platform::current().notifications());
  emit launched();
}

void AppDelegate::setupAccessibility() {
  // Start-up goes on at once; every apply asks again.
  if (!AccessibilityHelper::accessibilityEnabledWithPrompt(platform::Platform::current().windows()))
    prefsTimer_ = platform::Platform::current().clock().scheduleOnce(kBringPrefsForward, [this] {
      prefsTimer_.reset();
      bringPrefsForward();
    });
}

void AppDelegate::setupStatusItem() {
  statusItemController_ = std::make_shared<StatusItemController>(model_, registry_);
  statusItemController_->setCurrentApplication(frontMostAppBeforeRunning_);
  statusItemController_->startStatusItem();
  if (StatusMenu* menu = statusItemController_->statusMenu()) {
    connect(menu, &StatusMenu::runAtStartupRequested, this, &AppDelegate::runAtStartup);
    connect(menu, &StatusMenu::settingsRequested, this, &AppDelegate::settings);
    connect(menu, &StatusMenu::restoreWindowStatesRequested, this,
            &AppDelegate::restoreWindowStates);
    connect(menu, &StatusMenu::quitRequested, this, &AppDelegate::quit);
    connect(menu, &StatusMenu::sendFeedbackRequested, this, &AppDelegate::sendFeedback);
    connect(menu, &StatusMenu::checkForUpdatesRequested, this, &AppDelegate::checkForUpdates);
  }
  tellStoreNotices();
}

void AppDelegate::tellStoreNotices() {
  const std::shared_ptr<Model>& model = model_;
  if (!model) return;
  // What the store said at its load (a file moved aside or left unread, no folder for it)
  // is told once; a write that fails is told each time, since the user's states are then
  // not saved, and so is each change another program made that was joined or kept aside.
  // A later notice about the same thing replaces the earlier one on the screen.
  const auto tellAbout = [](const char* topic) {
    return [topic](const QString& notice) {
      platform::Platform::current().notifications().notify(
          {QString::fromLatin1(topic), QStringLiteral("Paneward"), notice}, {});
    };
  };
  if (!model->loadNotice().isEmpty()) tellAbout("store-load")(model->loadNotice());
  connect(model.get(), &Model::saveFailed, this, tellAbout("store-save"));
  connect(&model->preferences(), &Preferences::saveFailed, this, tellAbout("preferences-save"));
  connect(model.get(), &Model::storeNotice, this, tellAbout("store-change"));
}

void AppDelegate::bringPrefsForward() {
  // A Linux desktop has no settings program that grants the access: the log says so.
  Log::info(logcat::app(),
            QStringLiteral("Accessibility access is not granted; windows cannot be moved until "
                           "it is"));
}

void AppDelegate::runAtStartup() {
  if (!statusItemController_) return;
  const std::shared_ptr<LaunchAgentStartupItem>& agent =
      statusItemController_->launchAgentStartupItem();
  if (!agent) return;
  // The check mark follows the request, whatever the outcome of the change.
  QAction* item = statusItemController_->startupItem();
  if (agent->isInstalled()) {
    if (item) item->setChecked(false);
    agent->uninstall();
  } else {
    if (item) item->setChecked(true);
    agent->install();
  }
  if (!agent->lastError().isEmpty()) {
    platform::Platform::current().notifications().notify(
        {QStringLiteral("start-at-login"), QStringLiteral("Paneward"),
         QStringLiteral("Start at login: %1").arg(agent->lastError())},
        {});
  }
}

void AppDelegate::settings() {
  Tracking::trackEvent(QStringLiteral("ShowSettings"));
  if (!settings_) {
    // The window reaches the controller through this delegate at each use; the delegate
    // outlives the window.
    Settings::Host host;
    host.model = model_;
    host.launchAgentStartupItem = [this]() -> std::shared_ptr<LaunchAgentStartupItem> {
      return statusItemController_ ? statusItemController_->launchAgentStartupItem() : nullptr;
    };
    host.addEventHandlers = [this] {
      if (statusItemController_) statusItemController_->addEventHandlers();
    };
    settings_ = std::make_unique<Settings>(std::move(host));
  }
  settings_->showWindow();
  WorkspaceUtils::bringApplicationToFront();
}

void AppDelegate::restoreWindowStates() {
  // The hot keys follow at the next installation.
  if (model_) model_->restoreDefaultWindowStates();
}

void AppDelegate::quit() { platform::Platform::current().identity().quit(); }

void AppDelegate::checkForUpdates() {
  workspace().openUrl(QUrl(QStringLiteral(PANEWARD_RELEASES_URL)));
}

void AppDelegate::checkForUpdatesInBackground() {
  // No update framework is bundled: the releases page is there for a check the user asks for.
}

void AppDelegate::sendFeedback() {
  workspace().openUrl(QUrl(QStringLiteral(PANEWARD_FEEDBACK_URL)));
}

void AppDelegate::openFAQ() {
  workspace().openUrl(QUrl(QStringLiteral(PANEWARD_PRODUCT_URL "#faq")));
  Tracking::trackEvent(QStringLiteral("OpenFAQ"));
}
