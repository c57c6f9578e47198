// A plain Qt window for the KWin suite: a Wayland client with server-side decorations.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setDesktopFileName(QStringLiteral("paneward-qt-probe"));
  QWidget window;
  window.setWindowTitle(QStringLiteral("Qt probe"));
  window.resize(640, 400);
  window.show();
  return QApplication::exec();
}
