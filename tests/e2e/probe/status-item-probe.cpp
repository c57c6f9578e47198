// Shows the X11 backend's status item on the toolkit's own display and reports, one line
// each on standard output: "available 0|1", "host 0xWINDOW" or "host none", "geometry X Y W H"
// (window-system pixels) or "geometry none" once the tray host placed the icon (or gave up), and
// "activated REASON" for every click. Runs until standard input closes.
//
//   status-item-probe -platform xcb
#include <unistd.h>
#include <QApplication>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QSocketNotifier>
#include <QTimer>
#include <cstdio>

#include "platform/Platform.h"
#include "platform/x11/X11Platform.h"

namespace {

void say(const QString& line) {
  std::printf("%s\n", qPrintable(line));
  std::fflush(stdout);
}

const char* reasonName(platform::StatusItemActivation reason) {
  switch (reason) {
    case platform::StatusItemActivation::Trigger:
      return "Trigger";
    case platform::StatusItemActivation::Context:
      return "Context";
    case platform::StatusItemActivation::MiddleClick:
      return "MiddleClick";
    case platform::StatusItemActivation::DoubleClick:
      return "DoubleClick";
    default:
      return "Unknown";
  }
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QString error;
  auto backend = platform::x11::X11Platform::connect(QByteArray(), &error);
  if (!backend) {
    say(QStringLiteral("error %1").arg(error));
    return 2;
  }
  platform::Platform::install(backend.get());
  platform::StatusItemService& item = platform::Platform::current().statusItem();
  say(QStringLiteral("available %1").arg(item.isAvailable() ? 1 : 0));
  const std::optional<platform::TrayHost> host = item.trayHost();
  say(host ? QStringLiteral("host 0x%1").arg(host->window, 0, 16) : QStringLiteral("host none"));

  QPixmap picture(22, 22);
  picture.fill(Qt::transparent);
  QPainter(&picture).fillRect(3, 3, 16, 16, Qt::darkBlue);
  QMenu menu;
  menu.addAction(QStringLiteral("Probe"));
  item.setIcon(QIcon(picture));
  item.setToolTip(QStringLiteral("status item probe"));
  item.setMenu(&menu);
  const auto subscription = item.subscribeActivations([](platform::StatusItemActivation reason) {
    say(QStringLiteral("activated %1").arg(QLatin1String(reasonName(reason))));
  });
  item.setVisible(true);

  // The host embeds the icon some time after it is shown: report the first geometry, or
  // none after a while.
  int tries = 0;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    const std::optional<Rect> g = item.geometry();
    if (g || ++tries > 100) {
      say(g ? QStringLiteral("geometry %1 %2 %3 %4")
                  .arg(g->x())
                  .arg(g->y())
                  .arg(g->width())
                  .arg(g->height())
            : QStringLiteral("geometry none"));
      poll.stop();
    }
  });
  poll.start(50);

  QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
  QObject::connect(&input, &QSocketNotifier::activated, [&] {
    char buffer[64];
    if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0) QCoreApplication::quit();
  });
  const int status = QApplication::exec();
  item.setMenu(nullptr);
  item.setVisible(false);
  platform::Platform::install(nullptr);
  return status;
}
