// Opening the status menu with N saved states. The real StatusItemController runs on the
// simulated desktop (the model, the workspace's icons, the tray's clicks), and its menu is a
// real toolkit menu painted on a private X server. The store holds N states over N/10
// applications, each application with an icon and every fourth state with a shortcut; one
// application is in front, so its states join the top list.
//
// Each open goes as the user's would: a plain click (the per-application layout, one submenu
// per application) or the tray host's context request (the flat layout, every state listed).
// Per N and layout it reports the rebuild (from the click to the end of the menu's
// aboutToShow work, where the controller builds the items), the paint (from there to the end
// of the menu window's first paint, drawn by the server), the total and the main thread's
// processor time within it; for the
// per-application layout also the opening of one application's submenu to its first paint.
// The menu removes its items half a second after it closes: "soon" reopens at once, while
// the items are still there, "later" after their removal, whose own cost (the timer's work)
// is the next column. "first" is the first open of the run (the pictures are made then).
// The last three columns are the process's resident memory (VmRSS) before the row's first
// open, at the menu's first paint and after the removal of its items.
// Median and 90th percentile of --repeat opens; a child process per scale, 1× and 2×
// (QT_SCALE_FACTOR=2). It measures, it does not judge.
//
//   menu_open [--sizes 10,100,1000] [--layouts per-app,flat] [--repeat N] [WM]
//
// Build and run (a release build with the tests):
//   cmake --preset bench && cmake --build --preset bench --target menu_open -j 3
//   build/bench/tests/bench/menu_open

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <cstdio>
#include <vector>

#include "core/Model.h"
#include "core/WindowState.h"
#include "platform/KeyboardLayout.h"
#include "shortcuts/CarbonKeyEvent.h"
#include "support/FirstPaint.h"
#include "support/Machine.h"
#include "support/MenuOpener.h"
#include "support/PrivateDesktop.h"
#include "support/Samples.h"
#include "support/SimApplication.h"

namespace {

constexpr double kGoalMs = 30;
constexpr std::int32_t kOwnPid = 100;
constexpr std::int32_t kFrontPid = 200;
// The simulated tray puts its icon at the top right of the left monitor.
const Rect kLeftMonitor(0, 0, 1440, 900);
const Rect kRightMonitor(1440, 0, 1920, 1080);
const Rect kIcon(1416, 0, 24, 24);

QString bundleId(int application) { return QStringLiteral("org.example.app%1").arg(application); }

// Names of mixed case, so that the applications' order is the collator's, not the bytes'.
QString applicationName(int application) {
  static const char* const kNames[] = {"Editor", "browser", "Terminal", "mail", "Calendar",
                                       "notes",  "Photos",  "music",    "Maps", "files"};
  return QStringLiteral("%1 %2").arg(QLatin1String(kNames[application % 10])).arg(application);
}

QImage applicationIcon(int application) {
  QImage icon(64, 64, QImage::Format_ARGB32_Premultiplied);
  icon.fill(Qt::transparent);
  QPainter painter(&icon);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setBrush(QColor::fromHsv((application * 37) % 360, 200, 230));
  painter.drawRoundedRect(QRectF(4, 4, 56, 56), 10, 10);
  return icon;
}

std::shared_ptr<WindowState> makeState(int index, int applications) {
  static const char* const kNames[] = {"Left half", "Right half", "Top",  "Bottom",
                                       "Centre",    "Wide",       "Tall", "Corner"};
  const int application = index % applications;
  auto state = WindowState::windowStateIsDefault(false, false);
  state->setWindowStateName(
      QStringLiteral("%1 %2").arg(QLatin1String(kNames[index % 8])).arg(index));
  state->setAppBundleId(bundleId(application));
  state->setAppName(applicationName(application));
  state->setOriginalWindowRect(
      Rect((index * 53) % 1000, (index * 29) % 500, 300 + (index * 7) % 900, 200 + index % 380));
  state->setOriginalQuartzDisplayBounds(index % 3 ? kLeftMonitor : kRightMonitor);
  if (index % 4 == 0) {
    // Letters and modifier pairs: 17 × 5 different shortcuts.
    static const std::uint64_t kKeys[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 14, 15, 16, 17};
    static const std::uint64_t kFlags[] = {
        platform::kModifierControl | platform::kModifierOption,
        platform::kModifierControl | platform::kModifierShift,
        platform::kModifierOption | platform::kModifierShift,
        platform::kModifierControl | platform::kModifierOption | platform::kModifierShift,
        platform::kModifierCommand | platform::kModifierOption};
    const int shortcut = index / 4;
    state->setKeyEvent(
        CarbonKeyEvent::carbonEventWithKeyCode(kKeys[shortcut % 17], kFlags[(shortcut / 17) % 5]));
  }
  return state;
}

// The desktop and the store of one size, the application launched on it.
void populate(SimApplication& sim, int count) {
  platform::sim::SimDesktop& desk = sim.desktop();
  desk.simDisplays().attach(1, kLeftMonitor);
  desk.simDisplays().attach(2, kRightMonitor);
  desk.simStatusItem().setHostGeometry(kIcon);
  const int applications = std::max(1, count / 10);
  for (int a = 0; a < applications; ++a) {
    const QString location = QStringLiteral("/opt/bench/app%1").arg(a);
    desk.simWorkspace().setInstalled(bundleId(a), location);
    desk.simWorkspace().setIcon(location, applicationIcon(a));
  }
  auto& ax = desk.simWindows();
  ax.addApplication(kOwnPid, QStringLiteral("org.paneward.Paneward"), QStringLiteral("Paneward"));
  ax.addApplication(kFrontPid, bundleId(0), applicationName(0));
  ax.addWindow(kFrontPid, Rect(100, 100, 800, 600));
  ax.activate(kFrontPid, false);
  sim.launch();
  for (int i = 0; i < count; ++i) sim.model().addWindowState(makeState(i, applications));
}

// Median and 90th percentile, or dashes for no values.
QString cell(const Samples& samples) {
  if (!samples.count()) return QStringLiteral("     -      -");
  return QString::asprintf("%6.2f %6.2f", samples.median(), samples.percentile(0.9));
}

// A median of megabytes, or a dash.
QString megabytes(const Samples& samples) {
  if (!samples.count()) return QStringLiteral("     -");
  return QString::asprintf("%6.1f", samples.median());
}

void printRow(const QString& scale, int count, const char* layout, const char* open,
              const MenuOpener::Figures& f) {
  std::printf("%-3s %6d  %-7s %-5s  %s  %s  %s  %s  %s  %s  %s  %s  %s\n", qPrintable(scale), count,
              layout, open, qPrintable(cell(f.rebuild)), qPrintable(cell(f.paint)),
              qPrintable(cell(f.total)), qPrintable(cell(f.cpu)), qPrintable(cell(f.submenu)),
              qPrintable(cell(f.removal)), qPrintable(megabytes(f.residentBefore)),
              qPrintable(megabytes(f.residentOpen)), qPrintable(megabytes(f.residentClosed)));
  std::fflush(stdout);
}

// The measuring child: one scale, every size.
int measure(const std::vector<int>& sizes, const QStringList& layouts, int repeat) {
  const QScreen* screen = QGuiApplication::primaryScreen();
  const QString scale =
      QStringLiteral("%1x").arg(screen ? screen->devicePixelRatio() : 1.0, 0, 'g', 3);
  std::printf("\n%-3s %6s  %-7s %-5s  %-13s  %-13s  %-13s  %-13s  %-13s  %-13s  %-20s\n", "",
              "states", "layout", "open", "rebuild", "paint", "total", "total cpu", "submenu",
              "removal", "resident MB");
  std::printf("%-27s%s  %s\n", "",
              QString(QStringLiteral("   med    p90  ")).repeated(6).toLatin1().constData(),
              "before    open  closed");
  FirstPaint paint;
  for (const int count : sizes) {
    for (const bool flat : {false, true}) {
      if (!layouts.contains(QLatin1String(flat ? "flat" : "per-app"))) continue;
      // A fresh desktop and store for each row: the first open makes the pictures.
      SimApplication sim;
      populate(sim, count);
      MenuOpener opener(sim, paint, kIcon);
      MenuOpener::Figures first, soon, later;
      first.residentBefore.add(MenuOpener::residentMb());
      if (!opener.open(flat, first)) return 1;
      opener.waitForRemoval(first);
      for (int i = 0; i < repeat; ++i) {
        if (i) opener.waitForRemoval(later);
        if (!opener.open(flat, later) || !opener.open(flat, soon)) return 1;
      }
      const char* layout = flat ? "flat" : "per-app";
      printRow(scale, count, layout, "first", first);
      printRow(scale, count, layout, "soon", soon);
      printRow(scale, count, layout, "later", later);
      opener.waitForRemoval(later);
    }
  }
  return 0;
}

QString loadAverage() {
  QFile file(QStringLiteral("/proc/loadavg"));
  if (!file.open(QIODevice::ReadOnly)) return QStringLiteral("unknown");
  const QList<QByteArray> fields = file.readAll().split(' ');
  return QString::fromLatin1(fields.mid(0, 3).join(' '));
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsSet("MENU_OPEN_CHILD")) {
    QApplication app(argc, argv);
    std::vector<int> sizes;
    for (const QString& s : qEnvironmentVariable("MENU_OPEN_SIZES").split(QLatin1Char(',')))
      sizes.push_back(s.toInt());
    return measure(sizes, qEnvironmentVariable("MENU_OPEN_LAYOUTS").split(QLatin1Char(',')),
                   std::max(1, qEnvironmentVariableIntValue("MENU_OPEN_REPEAT")));
  }

  // Never the user's folders or display.
  QTemporaryDir home;
  usePrivateUserFolders(home);
  QCoreApplication app(argc, argv);
  QString sizes = QStringLiteral("10,100,1000");
  QString layouts = QStringLiteral("per-app,flat");
  int repeat = 15;
  QString manager = QStringLiteral("icewm");
  const QStringList args = app.arguments().mid(1);
  for (int i = 0; i < args.size(); ++i) {
    if (args[i] == QLatin1String("--sizes") && i + 1 < args.size()) {
      sizes = args[++i];
    } else if (args[i] == QLatin1String("--layouts") && i + 1 < args.size()) {
      layouts = args[++i];
    } else if (args[i] == QLatin1String("--repeat") && i + 1 < args.size()) {
      repeat = std::max(1, args[++i].toInt());
    } else if (args[i].startsWith(QLatin1String("-"))) {
      std::fprintf(
          stderr,
          "usage: menu_open [--sizes 10,100,1000] [--layouts per-app,flat] [--repeat N] [WM]\n");
      return 2;
    } else {
      manager = args[i];
    }
  }

  qunsetenv("DISPLAY");
  PrivateDesktop desktop(manager);
  QString error;
  if (!desktop.start(&error)) {
    std::fprintf(stderr, "%s: %s\n", qPrintable(manager), qPrintable(error));
    return 1;
  }
  std::printf(
      "Opening the status menu: click -> items rebuilt -> first paint done by the server, %d "
      "opens per row, on Xvfb under %s (monitors 1440x900 and 1920x1080)\n",
      repeat, qPrintable(manager));
  std::printf("machine: %s; load average %s\n", qPrintable(machineDescription()),
              qPrintable(loadAverage()));
  std::printf("times in ms; per-app: a click, flat: a context request\n");
  std::fflush(stdout);

  int status = 0;
  for (const char* scale : {"1", "2"}) {
    QProcess child;
    QProcessEnvironment env = desktop.environment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("QT_SCALE_FACTOR"), QLatin1String(scale));
    env.insert(QStringLiteral("MENU_OPEN_CHILD"), QStringLiteral("1"));
    env.insert(QStringLiteral("MENU_OPEN_SIZES"), sizes);
    env.insert(QStringLiteral("MENU_OPEN_LAYOUTS"), layouts);
    env.insert(QStringLiteral("MENU_OPEN_REPEAT"), QString::number(repeat));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(app.applicationFilePath(), {});
    if (!child.waitForFinished(-1) || child.exitStatus() != QProcess::NormalExit ||
        child.exitCode() != 0) {
      std::fprintf(stderr, "the %sx run failed\n", scale);
      status = 1;
    }
  }
  std::printf("\ngoal: total <= %.0f ms at 1000 states (release build); load average after %s\n",
              kGoalMs, qPrintable(loadAverage()));
  return status;
}
