// Cost of the status menu's pictures: making the thumbnails and the icon-and-thumbnail
// pictures of N states, and painting a menu of N items whose icons draw those pictures
// afresh at each paint, beside the same menu with icons of fixed pixmaps (what drawing once
// and keeping the pixels would cost). Each run paints at 1× and, in a child process with
// QT_SCALE_FACTOR=2, at 2×, on the offscreen platform. It measures, it does not judge.
//
//   menu_pictures [--sizes 10,50,200] [--repeat N]
//
// Build and run (a release build with the tests):
//   cmake --preset bench && cmake --build --preset bench --target menu_pictures -j 3
//   build/bench/tests/bench/menu_pictures

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QPainter>
#include <QProcess>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "core/WindowState.h"
#include "system/Image.h"
#include "system/MenuImageStyle.h"

namespace {

QImage appIcon() {
  QImage icon(64, 64, QImage::Format_ARGB32_Premultiplied);
  icon.fill(Qt::transparent);
  QPainter painter(&icon);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setBrush(QColor(240, 140, 20));
  painter.drawRoundedRect(QRectF(4, 4, 56, 56), 10, 10);
  return icon;
}

std::vector<std::shared_ptr<WindowState>> makeStates(int count) {
  std::vector<std::shared_ptr<WindowState>> states;
  for (int i = 0; i < count; ++i) {
    auto state = WindowState::windowStateIsDefault(false, false);
    state->setOriginalWindowRect(Rect(i % 1920, (i * 7) % 1080, 300 + i % 900, 200 + i % 700));
    state->setOriginalQuartzDisplayBounds(Rect(0, 0, 1920, 1080));
    state->setAppIconImage([] {
      Image icon(appIcon());
      icon.setSize(QSizeF(16, 16));
      return icon;
    }());
    states.push_back(state);
  }
  return states;
}

// The median of `repeat` runs of `work`, in microseconds.
template <typename Work>
double medianMicroseconds(int repeat, Work work) {
  std::vector<double> times;
  for (int i = 0; i < repeat; ++i) {
    QElapsedTimer timer;
    timer.start();
    work();
    times.push_back(timer.nsecsElapsed() / 1000.0);
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

void measure(const std::vector<int>& sizes, int repeat) {
  for (const int count : sizes) {
    // Fresh states for each run: a state keeps the pictures it has made.
    std::vector<std::vector<std::shared_ptr<WindowState>>> fresh;
    for (int i = 0; i < repeat; ++i) fresh.push_back(makeStates(count));
    int run = 0;
    const double make = medianMicroseconds(repeat, [&fresh, &run] {
      for (const auto& state : fresh[run++]) state->appIconAndWindowStateImage();
    });
    const std::vector<std::shared_ptr<WindowState>> states = makeStates(count);
    QMenu drawn;
    QMenu fixed;
    MenuImageStyle::applyTo(&drawn);
    MenuImageStyle::applyTo(&fixed);
    const qreal scale = drawn.devicePixelRatioF();
    for (const auto& state : states) {
      const Image picture = state->appIconAndWindowStateImage();
      drawn.addAction(picture.icon(), QStringLiteral("State"));
      fixed.addAction(QIcon(picture.pixmap(scale)), QStringLiteral("State"));
    }
    drawn.adjustSize();
    fixed.adjustSize();
    const double paintDrawn = medianMicroseconds(repeat, [&drawn] { drawn.grab(); });
    const double paintFixed = medianMicroseconds(repeat, [&fixed] { fixed.grab(); });
    std::printf(
        "%gx %5d states: make %9.1f us (%6.2f us each); paint %9.1f us drawn, %9.1f us "
        "fixed pixmaps (%+.2f us an item)\n",
        scale, count, make, make / count, paintDrawn, paintFixed,
        (paintDrawn - paintFixed) / count);
  }
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  const bool child = qEnvironmentVariableIsSet("MENU_PICTURES_CHILD");
  QApplication app(argc, argv);
  std::vector<int> sizes = {10, 50, 200};
  int repeat = 21;
  const QStringList args = app.arguments();
  for (int i = 1; i + 1 < args.size(); ++i) {
    if (args[i] == QLatin1String("--sizes")) {
      sizes.clear();
      for (const QString& s : args[i + 1].split(QLatin1Char(','))) sizes.push_back(s.toInt());
    } else if (args[i] == QLatin1String("--repeat")) {
      repeat = std::max(1, args[i + 1].toInt());
    }
  }
  measure(sizes, repeat);
  if (child) return 0;
  std::fflush(stdout);
  QProcess twice;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("2"));
  env.insert(QStringLiteral("MENU_PICTURES_CHILD"), QStringLiteral("1"));
  twice.setProcessEnvironment(env);
  twice.setProcessChannelMode(QProcess::ForwardedChannels);
  twice.start(app.applicationFilePath(), args.mid(1));
  twice.waitForFinished(-1);
  return twice.exitCode();
}
