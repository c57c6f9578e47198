// Hot-key latency of the real application beside the least a hot-key tool can do. For each
// window manager named on the command line (default: icewm openbox) it starts a private
// desktop with a test window in front, then
//   - the `paneward` binary of this build tree, and presses Alt-1 .. Alt-4 in turn (the four
//     default states: each press gives the window another size);
//   - minimal-hotkey-client, which grabs the same keys and answers each with one
//     _NET_MOVERESIZE_WINDOW message for the same frames; the same presses.
// The two take turns of N presses (default 10), each started afresh for its turn (they grab
// the same keys, so only one can run at a time); the turns spread a change of the machine's
// load over both. Each press comes from one resident XTEST client (Alt held 5 ms before the
// digit, both released after the answer) and is timed from the digit's request until the
// window's ConfigureNotify with the new size. The first four to seven presses of each block are
// warm-up and not counted; the timed ones ask for the same frames in the same order in every
// block, so both clients are timed on the same work. It prints one row per manager: the medians and
// 90th percentiles and the ratio of the medians (the goal is at most 1.25). It measures, it does
// not judge. With --flood N a client maps and unmaps N windows a second (the test client's flood)
// while both are timed.
//
//   hotkey_latency [--presses N] [--turn N] [--flood N] [--paneward PATH] [WM...]
//
// Build and run (a release build with the tests):
//   cmake --preset bench && cmake --build --preset bench -j 3
//   build/bench/tests/bench/hotkey_latency

#include <QCoreApplication>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>
#include <vector>

#include "support/BenchDesktop.h"
#include "support/KeyPressTimer.h"
#include "support/Machine.h"
#include "support/PanewardRun.h"
#include "support/PrivateDesktop.h"
#include "support/Samples.h"

namespace {

// Each block of presses starts with presses that are not counted.
constexpr int kWarmUpPresses = 4;
constexpr auto kPressTimeout = std::chrono::milliseconds(3000);
// The changes one press sets off (the application's last write, its own re-reading of the
// window) are over when the window has been still this long.
constexpr auto kQuiet = std::chrono::milliseconds(60);
constexpr double kGoalRatio = 1.25;
// The monitor the test window is on (PrivateDesktop's first one).
const QStringList kMonitor = {QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("1440"),
                              QStringLiteral("900")};

struct Figures {
  Samples resized;  // press to the window's new size
  Samples request;  // press to the client's request to the manager
  Samples manager;  // that request to the new size
};

struct Row {
  QString manager;
  Figures paneward, minimal;
  QString failure;
};

// Warm-up presses, then `presses` timed ones of Alt-1 .. Alt-4 in turn. `frame` is the index
// (0 .. 3) of the frame the window has from the last press, -1 for none of them: the first
// press asks for the next one, so that every press changes the window. The frames take very
// different times to draw (a full-screen one several times a small one's), so the warm-up
// (at least kWarmUpPresses) always ends before Alt-1: the timed presses of every block, of
// either client, ask for the same frames in the same order.
bool timePresses(KeyPressTimer& timer, int presses, int* frame, Figures* figures, QString* error) {
  int next = (*frame + 1) % 4;
  const int warmUp = kWarmUpPresses + (4 - (next + kWarmUpPresses) % 4) % 4;
  for (int i = 0; i < warmUp + presses; ++i) {
    const int digit = 1 + next;
    const std::optional<KeyPressTimer::Timing> timing = timer.pressAltDigit(digit, kPressTimeout);
    if (!timing) {
      *error = QStringLiteral("Alt-%1 (press %2) did not resize the window").arg(digit).arg(i + 1);
      return false;
    }
    *frame = next;
    next = (next + 1) % 4;
    if (i >= warmUp) {
      figures->resized.add(timing->resized);
      if (timing->request) {
        figures->request.add(*timing->request);
        figures->manager.add(timing->resized - *timing->request);
      }
    }
    timer.settle(kQuiet, std::chrono::seconds(2));
  }
  return true;
}

// One block of presses answered by the application, started afresh.
bool panewardBlock(PrivateDesktop& desktop, const QString& binary, KeyPressTimer& timer,
                   int presses, int* frame, Figures* figures, QString* error) {
  PanewardRun paneward(desktop, binary);
  return paneward.start(error) && timePresses(timer, presses, frame, figures, error) &&
         paneward.stop(error);
}

// One block of presses answered by the minimal client, started afresh; `extents` are the
// manager's decorations of the window, so that it asks for the frames Paneward asks for.
bool minimalBlock(PrivateDesktop& desktop, KeyPressTimer& timer, const QStringList& extents,
                  int presses, int* frame, Figures* figures, QString* error) {
  QProcess* minimal =
      desktop.startClient(QStringLiteral(PANEWARD_MINIMAL_CLIENT), kMonitor + extents);
  QByteArray said;
  waitUntil([&] {
    minimal->waitForReadyRead(20);
    said += minimal->readAllStandardOutput();
    return said.contains('\n') || minimal->state() == QProcess::NotRunning;
  });
  bool done = false;
  if (said.trimmed() != "ready") {
    *error = QStringLiteral("minimal-hotkey-client said \"%1\" %2")
                 .arg(QString::fromLocal8Bit(said.trimmed()),
                      QString::fromLocal8Bit(minimal->readAllStandardError()));
  } else {
    done = timePresses(timer, presses, frame, figures, error);
  }
  desktop.stopClient(minimal);
  return done;
}

Row measure(const QString& manager, const QString& binary, int presses, int turn, int flood) {
  Row row{manager, {}, {}, {}};
  BenchDesktop bench(manager);
  QString error;
  std::unique_ptr<KeyPressTimer> timer;
  if (!bench.start(&error) || !(timer = KeyPressTimer::open(bench.desktop().display(), &error))) {
    row.failure = error;
    return row;
  }
  PrivateDesktop& desktop = bench.desktop();
  platform::x11::X11Windows& windows = bench.windows();
  const std::uint32_t window = bench.window();
  if (!timer->watch(window, &error)) {
    row.failure = error;
    return row;
  }
  const auto geometry = windows.geometry(window);
  if (!geometry) {
    row.failure = QStringLiteral("the test window has no geometry");
    return row;
  }
  const QStringList extents = {
      QString::number(geometry->extents.left), QString::number(geometry->extents.right),
      QString::number(geometry->extents.top), QString::number(geometry->extents.bottom)};
  if (flood > 0) {
    QProcess* flooding = desktop.startClient(QStringLiteral(PANEWARD_E2E_TEST_CLIENT),
                                             {QStringLiteral("--flood"), QString::number(flood)});
    if (!flooding->waitForReadyRead(10000) || flooding->readLine().trimmed() != "flooding") {
      row.failure = QStringLiteral("the flooding client did not start");
      return row;
    }
    if (windows.activeWindow() != window) {
      row.failure = QStringLiteral("a flooding window took the focus");
      return row;
    }
  }
  // Blocks of each in turn, so that a change of the machine's load falls on both. The
  // application, started while the window is in front, tracks it from the start.
  int frame = -1;  // the test window starts with none of the four frames
  for (int done = 0; done < presses; done += turn) {
    const int block = std::min(turn, presses - done);
    if (!panewardBlock(desktop, binary, *timer, block, &frame, &row.paneward, &error)) {
      row.failure = QStringLiteral("paneward: ") + error;
      return row;
    }
    if (!minimalBlock(desktop, *timer, extents, block, &frame, &row.minimal, &error)) {
      row.failure = QStringLiteral("minimal client: ") + error;
      return row;
    }
  }
  return row;
}

}  // namespace

int main(int argc, char** argv) {
  // Never the user's folders or display.
  QTemporaryDir home;
  usePrivateUserFolders(home);
  QCoreApplication app(argc, argv);
  int presses = 60;
  int turn = 10;
  int flood = 0;
  QString binary = QStringLiteral(PANEWARD_BINARY);
  QStringList managers;
  const QStringList args = app.arguments().mid(1);
  for (int i = 0; i < args.size(); ++i) {
    if (args[i] == QLatin1String("--presses") && i + 1 < args.size()) {
      presses = std::max(1, args[++i].toInt());
    } else if (args[i] == QLatin1String("--turn") && i + 1 < args.size()) {
      turn = std::max(1, args[++i].toInt());
    } else if (args[i] == QLatin1String("--flood") && i + 1 < args.size()) {
      flood = std::max(0, args[++i].toInt());
    } else if (args[i] == QLatin1String("--paneward") && i + 1 < args.size()) {
      binary = args[++i];
    } else if (args[i].startsWith(QLatin1String("-"))) {
      std::fprintf(stderr,
                   "usage: hotkey_latency [--presses N] [--turn N] [--flood N] [--paneward PATH] "
                   "[WM...]\n");
      return 2;
    } else {
      managers << args[i];
    }
  }
  if (managers.isEmpty()) managers = {QStringLiteral("icewm"), QStringLiteral("openbox")};

  std::printf(
      "Hot-key latency: XTEST press of the digit (Alt held) -> ConfigureNotify with the new size, "
      "%d presses of "
      "Alt-1..Alt-4 per client, in turns of %d (each after %d to %d warm-up presses)\n",
      presses, turn, kWarmUpPresses, kWarmUpPresses + 3);
  if (flood > 0) std::printf("while a client maps and unmaps %d windows a second\n", flood);
  std::printf("paneward: %s\nmachine: %s\n\n", qPrintable(PanewardRun::version(binary)),
              qPrintable(machineDescription()));
  std::printf("%-10s %7s  %16s %9s  %15s %9s  %6s\n", "manager", "presses", "paneward median",
              "p90", "minimal median", "p90", "ratio");
  int status = 0;
  std::vector<Row> rows;
  for (const QString& manager : managers) {
    qunsetenv("DISPLAY");
    rows.push_back(measure(manager, binary, presses, turn, flood));
    const Row& row = rows.back();
    if (!row.failure.isEmpty()) {
      std::printf("%-10s %s\n", qPrintable(manager), "failed (see standard error)");
      std::fprintf(stderr, "%s: %s\n", qPrintable(manager), qPrintable(row.failure));
      status = 1;
      continue;
    }
    const Samples& p = row.paneward.resized;
    const Samples& m = row.minimal.resized;
    const double ratio = m.median() > 0 ? p.median() / m.median() : 0;
    std::printf("%-10s %7zu  %13.2f ms %6.2f ms  %12.2f ms %6.2f ms  %6.2f\n", qPrintable(manager),
                p.count(), p.median(), p.percentile(0.9), m.median(), m.percentile(0.9), ratio);
    std::fflush(stdout);
  }
  // The same presses split where the client's move-resize request reached the root.
  std::printf("\nmedians: press -> the client's request, request -> the new size\n");
  std::printf("%-10s  %18s %15s  %18s %15s\n", "manager", "paneward: request", "-> size",
              "minimal: request", "-> size");
  for (const Row& row : rows) {
    if (!row.failure.isEmpty()) continue;
    std::printf("%-10s  %15.2f ms %12.2f ms  %15.2f ms %12.2f ms\n", qPrintable(row.manager),
                row.paneward.request.median(), row.paneward.manager.median(),
                row.minimal.request.median(), row.minimal.manager.median());
  }
  std::printf("\ngoal: ratio of the medians <= %.2f\n", kGoalRatio);
  return status;
}
