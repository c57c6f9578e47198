#include "app/AppDelegate.h"

#include <QAction>
#include <QGuiApplication>
#include <QTimer>
#include <QUrl>

#include "accessibility/AccessibilityHelper.h"
#include "app/Application.h"
#include "app/FirstStartNotice.h"
#include "app/StatusItemController.h"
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
constexpr int kBringPrefsForwardMs = 1000;

platform::WorkspaceService& workspace() { return platform::Platform::current().workspace(); }

}  // namespace

AppDelegate::AppDelegate() {
  // A fired shortcut applies its state to the focused window through the running
  // delegate's controller.
  WindowState::setKeyEventHandler([](const std::shared_ptr<WindowState>& state) {
    const AppDelegate* delegate = AppDelegate::instance();
    if (!delegate || !delegate->statusItemController()) return;
    delegate->statusItemController()->applyWindowStateToActiveWindow(state);
  });
}

AppDelegate::~AppDelegate() {
  WindowState::setKeyEventHandler(nullptr);
  finishingLaunch_ = false;
}

AppDelegate* AppDelegate::instance() {
  const Application* application = Application::current();
  AppDelegate* delegate = application ? application->appDelegate() : nullptr;
  return delegate && delegate->finishingLaunch_ ? delegate : nullptr;
}

void AppDelegate::applicationWillFinishLaunching() {
  // A tray utility: closing its settings window leaves it running.
  QGuiApplication::setQuitOnLastWindowClosed(false);
  // The window the user worked in before this process started is the first target.
  frontMostAppBeforeRunning_ = workspace().frontmostApplication();
}

void AppDelegate::applicationDidFinishLaunching() {
  finishingLaunch_ = true;
  // No crash reporter is bundled and nothing reads a crash-on-exceptions default; no update
  // framework is bundled, so no background check is scheduled either.
  setupAccessibility();
  setupStatusItem();
  // With the tray icon up: once ever, where the application is and what its keys do.
  FirstStartNotice::tellOnce(Model::instance(), platform::Platform::current().notifications());
  emit launched();
}

void AppDelegate::setupAccessibility() {
  // Start-up goes on at once; every apply asks again.
  if (!AccessibilityHelper::accessibilityEnabledWithPrompt(platform::Platform::current().windows()))
    QTimer::singleShot(kBringPrefsForwardMs, this, &AppDelegate::bringPrefsForward);
}

void AppDelegate::setupStatusItem() {
  statusItemController_ = std::make_shared<StatusItemController>();
  statusItemController_->setCurrentApplication(frontMostAppBeforeRunning_);
  statusItemController_->startStatusItem();
  tellStoreNotices();
}

void AppDelegate::tellStoreNotices() {
  const std::shared_ptr<Model> model = Model::instance();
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
    // The window reaches the controller through the running delegate at each use.
    Settings::Host host;
    host.launchAgentStartupItem = []() -> std::shared_ptr<LaunchAgentStartupItem> {
      const AppDelegate* delegate = AppDelegate::instance();
      if (!delegate || !delegate->statusItemController()) return nullptr;
      return delegate->statusItemController()->launchAgentStartupItem();
    };
    host.addEventHandlers = [] {
      const AppDelegate* delegate = AppDelegate::instance();
      if (delegate && delegate->statusItemController())
        delegate->statusItemController()->addEventHandlers();
    };
    settings_ = std::make_unique<Settings>(std::move(host));
  }
  settings_->showWindow();
  WorkspaceUtils::bringApplicationToFront();
}

void AppDelegate::restoreWindowStates() {
  // The hot keys follow at the next installation.
  if (const std::shared_ptr<Model> model = Model::instance()) model->restoreDefaultWindowStates();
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
