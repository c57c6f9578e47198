#include <unistd.h>

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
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
#ifdef PANEWARD_HAVE_KWIN
#include "platform/kwin/KWinBridge.h"
#include "platform/kwin/KWinPlatform.h"
#include "platform/kwin/KWinSession.h"
#endif

namespace {

// The backend that serves the session.
enum class Backend { X11, KWin, Gnome, Unknown };

// PANEWARD_PLATFORM (x11, kwin, gnome) when set; else kwin in a Wayland session whose bus
// has KWin, and x11 otherwise. `early` is the answer before the toolkit runs, when the bus
// cannot be asked yet: a Wayland session is then taken for KWin, and asked again later.
Backend chooseBackend(bool early) {
  const QByteArray forced = qgetenv("PANEWARD_PLATFORM");
  if (forced == "x11") return Backend::X11;
  if (forced == "kwin") return Backend::KWin;
  if (forced == "gnome") return Backend::Gnome;
  if (!forced.isEmpty()) return Backend::Unknown;
#ifdef PANEWARD_HAVE_KWIN
  if (platform::kwin::KWinSession::isWayland() &&
      (early || platform::kwin::KWinSession::compositorOnBus())) {
    return Backend::KWin;
  }
#endif
  (void)early;
  return Backend::X11;
}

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
  QString error;
  switch (chooseBackend(true)) {
    case Backend::X11:
      if (display.isEmpty()) {
        std::fprintf(stderr, "Paneward needs an X11 display; DISPLAY is not set\n");
        return 2;
      }
      if (!platform::x11::X11Platform::probe(display, &error)) {
        std::fprintf(stderr, "Paneward needs an X11 display; %s\n", qPrintable(error));
        return 2;
      }
      break;
    case Backend::KWin:
      // Paneward's own windows may outlive a compositor restart where the toolkit reconnects
      // (Qt 6.6 and later, when the session keeps the compositor's socket while it restarts);
      // earlier versions ignore it and end with the compositor.
      if (qEnvironmentVariableIsEmpty("QT_WAYLAND_RECONNECT")) qputenv("QT_WAYLAND_RECONNECT", "1");
      break;
    case Backend::Gnome:
      std::fprintf(stderr, "Paneward: this build has no GNOME backend\n");
      return 2;
    case Backend::Unknown:
      std::fprintf(stderr, "Paneward: PANEWARD_PLATFORM must be x11, kwin or gnome\n");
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
    return ApplyWindowStateCommand::performFor(application, arguments);
  });
  if (scripting.registerOnSessionBus() == ScriptingService::Registration::AlreadyRunning) {
    return ScriptingService::reportAlreadyRunning();
  }
  // Caught from here on, and acted on once the event loop runs.
  TerminationSignals terminations;
  std::unique_ptr<platform::Platform> backend;
  platform::x11::X11Platform* x11 = nullptr;
  if (chooseBackend(false) == Backend::KWin) {
#ifdef PANEWARD_HAVE_KWIN
    backend = platform::kwin::KWinPlatform::connect(&error);
#endif
    if (!backend) {
      std::fprintf(stderr, "Paneward needs its KWin script; %s\n", qPrintable(error));
      return 2;
    }
  } else {
    std::unique_ptr<platform::x11::X11Platform> connected =
        platform::x11::X11Platform::connect(display, &error);
    if (!connected) {
      std::fprintf(stderr, "Paneward needs an X11 display; %s\n", qPrintable(error));
      return 2;
    }
    x11 = connected.get();
    backend = std::move(connected);
  }
  platform::Platform::install(backend.get());

  application = std::make_unique<Application>(*backend);
  std::atexit(flushAtExit);
  if (x11)
    x11->setConnectionLostHandler([&application] {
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
  if (x11) x11->setConnectionLostHandler(nullptr);
  application.reset();
  platform::Platform::install(nullptr);
  return status;
}

// The session's backend for the commands that read the desktop (diagnose, states).
std::unique_ptr<platform::Platform> connectSession(const QByteArray& display, QString* description,
                                                   QString* error) {
  switch (chooseBackend(false)) {
    case Backend::KWin: {
#ifdef PANEWARD_HAVE_KWIN
      const QString version = platform::kwin::KWinSession::compositorVersion();
      const QString where = QStringLiteral("kwin: KWin %1 on %2")
                                .arg(version.isEmpty() ? QStringLiteral("?") : version,
                                     qEnvironmentVariable("WAYLAND_DISPLAY"));
      // The script is one per session: a running Paneward's is not replaced to look.
      if (QDBusConnection::sessionBus().interface()->isServiceRegistered(
              QString::fromLatin1(ScriptingService::kServiceName))) {
        *error = where + QStringLiteral("; windows not read while Paneward runs");
        return nullptr;
      }
      std::unique_ptr<platform::kwin::KWinPlatform> kwin =
          platform::kwin::KWinPlatform::connect(error);
      if (kwin) {
        *description =
            where + QStringLiteral(", script API %1").arg(kwin->bridge().apiGeneration());
      }
      return kwin;
#else
      *error = QStringLiteral("this build has no KWin backend");
      return nullptr;
#endif
    }
    case Backend::X11:
      *description = QStringLiteral("display %1").arg(QString::fromLocal8Bit(display));
      if (display.isEmpty()) {
        *error = QStringLiteral("DISPLAY is not set");
        return nullptr;
      }
      return platform::x11::X11Platform::connect(display, error);
    case Backend::Gnome:
      *error = QStringLiteral("this build has no GNOME backend");
      return nullptr;
    case Backend::Unknown:
      break;
  }
  *error = QStringLiteral("PANEWARD_PLATFORM must be x11, kwin or gnome");
  return nullptr;
}

int runDiagnose(int argc, char** argv) { return DiagnoseCommand::run(argc, argv, connectSession); }

// The listing only needs the keyboard layout: X11's where there is one, never a script.
std::unique_ptr<platform::Platform> connectX11(const QByteArray& display, QString*,
                                               QString* error) {
  if (chooseBackend(false) != Backend::X11) return nullptr;
  return platform::x11::X11Platform::connect(display, error);
}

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
