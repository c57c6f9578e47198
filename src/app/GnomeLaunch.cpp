#include "app/GnomeLaunch.h"

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "app/AppDelegate.h"
#include "app/Application.h"
#include "app/ApplyWindowStateCommand.h"
#include "app/ScriptingService.h"
#include "app/ServiceManagerNotice.h"
#include "app/TerminationSignals.h"
#include "platform/gnome/GnomePlatform.h"
#include "shortcuts/ShortcutWordsTranslator.h"
#include "system/InstanceLock.h"
#include "system/Log.h"

namespace {

// The toolkit ends the process with exit() when the compositor goes away, before the
// event loop returns: the last store write still finishes.
void flushAtExit() {
  if (Application* application = Application::current()) application->flush();
}

}  // namespace

bool GnomeLaunch::isChosen() {
  const QByteArray chosen = qgetenv("PANEWARD_PLATFORM");
  if (!chosen.isEmpty()) return chosen == "gnome";
  return platform::gnome::GnomePlatform::isGnomeWaylandSession();
}

QString GnomeLaunch::missingExtensionNotice(const QString& problem) {
  return QStringLiteral(
             "Paneward cannot place windows or take its shortcuts on GNOME: %1. Run `paneward "
             "setup`, then log out and log in again.")
      .arg(problem);
}

int GnomeLaunch::run(int argc, char** argv) {
  // Paneward's own windows (popovers, settings) are a Wayland client's; the shell may run
  // without Xwayland at all.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "wayland");
  QApplication app(argc, argv);
  ShortcutWordsTranslator shortcutWords;
  QApplication::installTranslator(&shortcutWords);
  QApplication::setApplicationName(QStringLiteral("Paneward"));
  QGuiApplication::setDesktopFileName(QStringLiteral(PANEWARD_BUNDLE_ID));
  InstanceLock instanceLock;
  switch (instanceLock.acquire()) {
    case InstanceLock::Result::HeldByAnother:
      return ScriptingService::reportAlreadyRunning();
    case InstanceLock::Result::Unavailable:
      Log::error(logcat::app(),
                 QStringLiteral("Cannot take the lock that keeps one Paneward per user: %1")
                     .arg(instanceLock.error()));
      break;
    case InstanceLock::Result::Acquired:
      break;
  }
  // The extension answers only the owner of this name: it is taken before the backend
  // makes its first call.
  // The application comes later; until it runs a call finds nothing to apply.
  std::unique_ptr<Application> application;
  ScriptingService scripting([&application](const QVariantMap& arguments) {
    return ApplyWindowStateCommand::performFor(application, arguments);
  });
  if (scripting.registerOnSessionBus() == ScriptingService::Registration::AlreadyRunning) {
    return ScriptingService::reportAlreadyRunning();
  }
  TerminationSignals terminations;
  QString error;
  std::unique_ptr<platform::gnome::GnomePlatform> backend =
      platform::gnome::GnomePlatform::connect(&error);
  if (!backend) {
    std::fprintf(stderr, "paneward: Paneward on GNOME needs %s\n", qPrintable(error));
    return 2;
  }
  platform::Platform::install(backend.get());

  application = std::make_unique<Application>(*backend);
  std::atexit(flushAtExit);
  QObject::connect(&terminations, &TerminationSignals::received, application.get(),
                   [&application](int) { application->quit(0); });
  QObject::connect(
      application->appDelegate(), &AppDelegate::launched, application.get(), [&backend] {
        // Without the extension the application keeps running: it works as
        // soon as the extension comes (after the next login).
        if (!backend->hasExtension()) {
          const QString notice = missingExtensionNotice(backend->extensionProblem());
          Log::error(logcat::app(), notice);
          std::fprintf(stderr, "paneward: %s\n", qPrintable(notice));
          backend->notifications().notify(
              {QStringLiteral("gnome-extension"), QStringLiteral("Paneward"), notice}, {});
        }
        ServiceManagerNotice::notifyReady();
      });
  application->launch();

  const int status = QApplication::exec();
  application.reset();
  platform::Platform::install(nullptr);
  return status;
}
