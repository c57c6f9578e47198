// Start-up time of the real application: from the start request of the `paneward` binary of
// this build tree to its readiness notice (READY=1 on NOTIFY_SOCKET, sent once the tray icon
// is shown and the hot keys are grabbed), and to the moment the tray docks its icon. On a
// private desktop with icewm's task bar (an XEmbed tray) and a test window in front; each
// start ends with SIGTERM before the next. The first start creates the store file, the
// others load it. It prints the median, minimum and maximum (the goal is a ready application
// within 150 ms). It measures, it does not judge.
//
//   start_ready [--starts N] [--paneward PATH] [WM]
//
// Build and run (a release build with the tests):
//   cmake --preset bench && cmake --build --preset bench -j 3
//   build/bench/tests/bench/start_ready

#include <QCoreApplication>
#include <QTemporaryDir>
#include <cstdio>

#include "support/BenchDesktop.h"
#include "support/Machine.h"
#include "support/PanewardRun.h"
#include "support/PrivateDesktop.h"
#include "support/Samples.h"
#include "support/TrayIconWatch.h"

namespace {

constexpr double kGoalMs = 150;
constexpr auto kDockTimeout = std::chrono::seconds(5);

double msBetween(PanewardRun::Clock::time_point from, PanewardRun::Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

}  // namespace

int main(int argc, char** argv) {
  // Never the user's folders or display.
  QTemporaryDir home;
  usePrivateUserFolders(home);
  QCoreApplication app(argc, argv);
  int starts = 15;
  QString binary = QStringLiteral(PANEWARD_BINARY);
  QString manager = QStringLiteral("icewm");
  const QStringList args = app.arguments().mid(1);
  for (int i = 0; i < args.size(); ++i) {
    if (args[i] == QLatin1String("--starts") && i + 1 < args.size()) {
      starts = std::max(1, args[++i].toInt());
    } else if (args[i] == QLatin1String("--paneward") && i + 1 < args.size()) {
      binary = args[++i];
    } else if (args[i].startsWith(QLatin1String("-"))) {
      std::fprintf(stderr, "usage: start_ready [--starts N] [--paneward PATH] [WM]\n");
      return 2;
    } else {
      manager = args[i];
    }
  }

  qunsetenv("DISPLAY");
  BenchDesktop bench(manager, true);
  QString error;
  std::unique_ptr<TrayIconWatch> tray;
  if (!bench.start(&error) || !(tray = TrayIconWatch::open(bench.desktop().display(), &error))) {
    std::fprintf(stderr, "%s: %s\n", qPrintable(manager), qPrintable(error));
    return 1;
  }
  PrivateDesktop& desktop = bench.desktop();

  Samples ready, docked;
  QStringList each;
  int undocked = 0;
  for (int i = 0; i < starts; ++i) {
    PanewardRun paneward(desktop, binary);
    if (!paneward.start(&error)) {
      std::fprintf(stderr, "start %d: %s\n", i + 1, qPrintable(error));
      return 1;
    }
    const double readyMs = msBetween(paneward.startedAt(), paneward.readyAt());
    ready.add(readyMs);
    each << QString::number(readyMs, 'f', 1);
    const auto dock = tray->dockedAt(paneward.pid(), paneward.readyAt() + kDockTimeout);
    if (dock) {
      docked.add(msBetween(paneward.startedAt(), *dock));
    } else {
      ++undocked;
    }
    if (!paneward.stop(&error)) {
      std::fprintf(stderr, "start %d: %s\n", i + 1, qPrintable(error));
      return 1;
    }
  }

  std::printf(
      "Start-up: start request -> READY=1 (tray icon shown, hot keys grabbed), and -> "
      "the tray's docking of the icon\n");
  std::printf("paneward: %s\nmachine: %s\n\n", qPrintable(PanewardRun::version(binary)),
              qPrintable(machineDescription()));
  std::printf("%-10s %6s  %12s %9s %9s  %13s %9s %9s\n", "manager", "starts", "ready median", "min",
              "max", "docked median", "min", "max");
  std::printf("%-10s %6zu  %9.1f ms %6.1f ms %6.1f ms  %10.1f ms %6.1f ms %6.1f ms\n",
              qPrintable(manager), ready.count(), ready.median(), ready.min(), ready.max(),
              docked.median(), docked.min(), docked.max());
  if (undocked) std::printf("(%d starts whose icon the tray did not dock)\n", undocked);
  std::printf("\nready, each start in turn (the first creates the store): %s ms\n",
              qPrintable(each.join(QLatin1Char(' '))));
  std::printf("goal: ready within %.0f ms\n", kGoalMs);
  return 0;
}
