#include <QApplication>
#include <cstdio>
#include <cstring>

#include "app/DiagnoseCommand.h"
#include "app/StatesCommand.h"
#include "core/Model.h"
#include "core/QuartzDisplay.h"
#include "system/Log.h"

#ifdef PANEWARD_HAVE_X11
#include "platform/x11/X11Platform.h"
#endif

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "states") == 0) return StatesCommand::run(argc, argv);
  if (argc > 1 && std::strcmp(argv[1], "diagnose") == 0) {
#ifdef PANEWARD_HAVE_X11
    return DiagnoseCommand::run(argc, argv, [](const QByteArray& display, QString* error) {
      return std::unique_ptr<platform::Platform>(
          platform::x11::X11Platform::connect(display, error));
    });
#else
    return DiagnoseCommand::run(argc, argv, {});
#endif
  }

#ifdef PANEWARD_HAVE_X11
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
  std::unique_ptr<platform::x11::X11Platform> backend =
      platform::x11::X11Platform::connect(display, &error);
  if (!backend) {
    std::fprintf(stderr, "Paneward needs an X11 display; %s\n", qPrintable(error));
    return 2;
  }
  platform::Platform::install(backend.get());
  backend->setConnectionLostHandler([] {
    Log::error(logcat::app(), QStringLiteral("Lost the connection to the X11 display; quitting"));
    // The last pending write of the store finishes before the process ends.
    Model::flushInstance();
    QCoreApplication::exit(1);
  });

  const auto screens = QuartzDisplay::screens();
  for (const auto& d : screens) Log::info(logcat::app(), d->description());
  std::fprintf(stderr,
               "paneward: the tray application is not built yet; found %zu display(s) on %s\n",
               screens.size(), display.constData());
  platform::Platform::install(nullptr);
  return 0;
#else
  std::fprintf(stderr, "Paneward needs an X11 display; this build has no X11 support\n");
  return 2;
#endif
}
