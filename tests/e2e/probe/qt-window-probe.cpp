// A plain toolkit window for the end-to-end tests: a top-level widget of the given size and
// position, decorated by the window manager. Prints "window 0xID" once the window is shown,
// then runs until standard input closes.
//
//   qt-window-probe -platform xcb [--geometry WxH+X+Y]
#include <unistd.h>

#include <QApplication>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QWidget>
#include <cstdio>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QRect geometry(100, 100, 400, 300);
  const QStringList args = app.arguments();
  const qsizetype at = args.indexOf(QStringLiteral("--geometry"));
  if (at >= 0 && at + 1 < args.size()) {
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("^(\\d+)x(\\d+)\\+(-?\\d+)\\+(-?\\d+)$"))
            .match(args[at + 1]);
    if (m.hasMatch()) {
      geometry = QRect(m.captured(3).toInt(), m.captured(4).toInt(), m.captured(1).toInt(),
                       m.captured(2).toInt());
    }
  }
  QWidget window;
  window.setWindowTitle(QStringLiteral("qt-window-probe"));
  window.setGeometry(geometry);
  window.show();
  std::printf("window 0x%llx\n", static_cast<unsigned long long>(window.winId()));
  std::fflush(stdout);
  QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
  QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
    char buffer[256];
    if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0) app.quit();
  });
  return app.exec();
}
