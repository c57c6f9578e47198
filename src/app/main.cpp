#include <unistd.h>

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "app/AppDelegate.h"
#include "app/Application.h"
#include "app/ApplyWindowStateCommand.h"
#include "app/GnomeLaunch.h"
#include "app/ScriptingService.h"
#include "app/ServiceManagerNotice.h"
#include "app/TerminationSignals.h"
#include "cli/ApplyCommand.h"
#include "cli/CommandLine.h"
#include "cli/DiagnoseCommand.h"
#include "cli/SetupCommand.h"
#include "cli/StatesCommand.h"
#include "core/QuartzDisplay.h"
#include "shortcuts/ShortcutWordsTranslator.h"
#include "system/InstanceLock.h"
#include "system/Log.h"

#ifdef PANEWARD_HAVE_X11
#include "platform/x11/X11Platform.h"
#endif

namespace {

#ifdef PANEWARD_HAVE_X11
// The toolkit's own X11 connection ends the process with exit() when the server goes,
// before the backend's handler runs: the last store write still finishes.
void flushAtExit() {
  if (Application* application = Application::current()) application->flush();
}

int runApplication(int argc, char** argv) {
  // The window system comes first: without it there is nothing to do, and the toolkit
  // would abort on its own if it cannot reach the display.
  const QByteArray display = qgetenv("DISPLAY");
  if (display.isEmpty()) {
    std::fprintf(stderr, "Paneward needs an X11 display; DISPLAY is not set\n");
    return 2;
  }
  QString error;
  if (!platform::x11::X11Platform::probe(display, &error)) {
    std::fprintf(stderr, "Paneward needs an X11 display; %s\n", qPrintable(error));
    return 2;
  }
  QApplication app(argc, argv);
  // Qt's shortcut text in menus says Super, as the rest of the program does.
  ShortcutWordsTranslator shortcutWords;
  QApplication::installTranslator(&shortcutWords);
  // The name the tray host and the notification service show for the application.
  QApplication::setApplicationName(QStringLiteral("Paneward"));
  // The desktop entry the notification service, the tray host and the session match it to.
  QGuiApplication::setDesktopFileName(QStringLiteral(PANEWARD_BUNDLE_ID));
  // One Paneward per user, with or without a session bus: a second start leaves at once.
  // The lock is taken before the store is loaded and held until the process ends.
  InstanceLock instanceLock;
  switch (instanceLock.acquire()) {
    case InstanceLock::Result::HeldByAnother:
      return ScriptingService::reportAlreadyRunning();
    case InstanceLock::Result::Unavailable:
      // The bus name below still keeps one per session where there is a bus.
      Log::error(logcat::app(),
                 QStringLiteral("Cannot take the lock that keeps one Paneward per user: %1")
                     .arg(instanceLock.error()));
      break;
    case InstanceLock::Result::Acquired:
      break;
  }
  // The name on the session bus is the rule of one per session where the lock is not shared
  // (another runtime folder). The scripting command is served from here on, and answered
  // once the event loop runs.
  // The application comes later; until it runs a call finds nothing to apply.
  std::unique_ptr<Application> application;
  ScriptingService scripting([&application](const QVariantMap& arguments) {
    const AppDelegate* delegate = application ? application->appDelegate() : nullptr;
    return ApplyWindowStateCommand(delegate ? delegate->statusItemController() : nullptr)
        .performDefaultImplementation(arguments);
  });
  if (scripting.registerOnSessionBus() == ScriptingService::Registration::AlreadyRunning) {
    return ScriptingService::reportAlreadyRunning();
  }
  // Caught from here on, and acted on once the event loop runs.
  TerminationSignals terminations;
  std::unique_ptr<platform::x11::X11Platform> backend =
      platform::x11::X11Platform::connect(display, &error);
  if (!backend) {
    std::fprintf(stderr, "Paneward needs an X11 display; %s\n", qPrintable(error));
    return 2;
  }
  platform::Platform::install(backend.get());

  application = std::make_unique<Application>(*backend);
  std::atexit(flushAtExit);
  backend->setConnectionLostHandler([&application] {
    // To the log, and to whoever started the process (the log shows on a terminal itself).
    Log::error(logcat::app(), QStringLiteral("Lost the connection to the X11 display; quitting"));
    if (isatty(STDERR_FILENO) != 1)
      std::fprintf(stderr, "paneward: Lost the connection to the X11 display; quitting\n");
    application->quit(1);
  });
  // Termination is an orderly end: the last store write lands, then the loop returns.
  QObject::connect(&terminations, &TerminationSignals::received, application.get(),
                   [&application](int) { application->quit(0); });

  const auto screens = QuartzDisplay::screens();
  for (const auto& d : screens) Log::debug(logcat::app(), d->description());
  // A healthy start says nothing; a service manager that asked is told once it is done.
  QObject::connect(application->appDelegate(), &AppDelegate::launched, application.get(),
                   [] { ServiceManagerNotice::notifyReady(); });
  application->launch();

  const int status = QApplication::exec();
  backend->setConnectionLostHandler(nullptr);
  application.reset();
  platform::Platform::install(nullptr);
  return status;
}

std::unique_ptr<platform::Platform> connectX11(const QByteArray& display, QString* error) {
  return platform::x11::X11Platform::connect(display, error);
}

int runDiagnose(int argc, char** argv) { return DiagnoseCommand::run(argc, argv, connectX11); }

int runStates(int argc, char** argv) { return StatesCommand::run(argc, argv, connectX11); }
#else
int runApplication(int, char**) {
  std::fprintf(stderr, "Paneward needs an X11 display; this build has no X11 support\n");
  return 2;
}

int runDiagnose(int argc, char** argv) { return DiagnoseCommand::run(argc, argv, {}); }

int runStates(int argc, char** argv) { return StatesCommand::run(argc, argv, {}); }
#endif

}  // namespace

int main(int argc, char** argv) {
  // The command is decided before anything touches the display, the store or the log.
  switch (CommandLine::commandOf(argc, argv)) {
    case CommandLine::Command::Application:
      if (GnomeLaunch::isChosen()) return GnomeLaunch::run(argc, argv);
      return runApplication(argc, argv);
    case CommandLine::Command::States:
      return runStates(argc, argv);
    case CommandLine::Command::Diagnose:
      return runDiagnose(argc, argv);
    case CommandLine::Command::Apply:
      return ApplyCommand::run(argc, argv);
    case CommandLine::Command::Setup:
      return SetupCommand::run(argc, argv);
    case CommandLine::Command::Help:
      return CommandLine::printHelp();
    case CommandLine::Command::Version:
      return CommandLine::printVersion();
    case CommandLine::Command::Unknown:
      break;
  }
  return CommandLine::printUnknown(argc, argv);
}
