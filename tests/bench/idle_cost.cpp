// What the real application costs while nothing happens. The `paneward` binary of this build
// tree runs on a private desktop with icewm's task bar (its tray) and a test window in front;
// from S seconds after its readiness notice (default 6: the start-up's one-shot timers, the
// longest the background update check at 5 s, have run) it is left alone for N seconds
// (default 60) twice:
//   1. untraced: per thread, the context switches (voluntary + involuntary, from
//      /proc/PID/task/TID/status: each time a thread blocks or is preempted, so a thread
//      that sleeps until woken counts one per wake-up) and the time on a CPU (schedstat);
//      for the process, CPU % from utime + stime (/proc/PID/stat) and VmRSS / VmHWM;
//   2. under `strace -f` (when installed), the returns of the waiting calls (poll, ppoll,
//      select, epoll_wait, timed futex waits, sleeps and their restarts) per thread: a wait
//      that ended on its timeout (0, or ETIMEDOUT) is a timer wake-up (the toolkit's timers
//      and ours alike); a positive return a wait that ended because a descriptor became
//      ready (X events, D-Bus messages, another thread's wake-up).
// The goals: no timer wake-ups, CPU below 0.1 %, VmRSS at most 30 MB. It measures, it does
// not judge.
//
//   idle_cost [--seconds N] [--settle S] [--no-strace] [--paneward PATH] [WM]
//
// Build and run (a release build with the tests):
//   cmake --preset bench && cmake --build --preset bench -j 3
//   build/bench/tests/bench/idle_cost

#include <unistd.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>
#include <map>

#include "support/BenchDesktop.h"
#include "support/Machine.h"
#include "support/PanewardRun.h"
#include "support/PrivateDesktop.h"

namespace {

constexpr double kGoalCpuPercent = 0.1;
constexpr double kGoalRssMb = 30;

struct ThreadSample {
  QString name;
  qint64 voluntary = 0, involuntary = 0;
  qint64 onCpuNs = 0;
};

struct ProcessSample {
  std::map<qint64, ThreadSample> threads;
  qint64 ticks = 0;  // utime + stime
  qint64 rssKb = 0, hwmKb = 0;
  qint64 at = 0;  // CLOCK_MONOTONIC, ns
};

QByteArray readFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The number after `key` on its line of a /proc status file.
qint64 statusField(const QByteArray& status, const QByteArray& key) {
  for (const QByteArray& line : status.split('\n')) {
    if (line.startsWith(key))
      return line.mid(key.size()).trimmed().split(' ').value(0).toLongLong();
  }
  return 0;
}

qint64 monotonicNs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

ProcessSample sample(qint64 pid) {
  ProcessSample s;
  s.at = monotonicNs();
  const QString base = QStringLiteral("/proc/%1").arg(pid);
  const QStringList tids =
      QDir(base + QStringLiteral("/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  for (const QString& tid : tids) {
    const QString task = base + QStringLiteral("/task/") + tid;
    const QByteArray status = readFile(task + QStringLiteral("/status"));
    if (status.isEmpty()) continue;
    ThreadSample t;
    t.name = QString::fromUtf8(readFile(task + QStringLiteral("/comm"))).trimmed();
    t.voluntary = statusField(status, "voluntary_ctxt_switches:");
    t.involuntary = statusField(status, "nonvoluntary_ctxt_switches:");
    t.onCpuNs = readFile(task + QStringLiteral("/schedstat")).split(' ').value(0).toLongLong();
    s.threads[tid.toLongLong()] = t;
  }
  // The fields after the command's closing parenthesis start with the state (field 3);
  // utime and stime are fields 14 and 15.
  const QByteArray stat = readFile(base + QStringLiteral("/stat"));
  const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
  s.ticks = fields.value(11).toLongLong() + fields.value(12).toLongLong();
  const QByteArray status = readFile(base + QStringLiteral("/status"));
  s.rssKb = statusField(status, "VmRSS:");
  s.hwmKb = statusField(status, "VmHWM:");
  return s;
}

struct WaitReturns {
  int timeouts = 0, ready = 0;
  QStringList timeoutArguments;  // the timeouts asked for by the waits that ran out
};

// Reads `strace -f -ttt` output: the waits that returned within [from, to] (epoch seconds),
// by thread. Calls split by another thread's line ("<unfinished ...>" then "<... resumed>")
// count at their return.
std::map<qint64, WaitReturns> waitReturns(const QString& path, double from, double to) {
  static const QRegularExpression line(QStringLiteral(R"(^(\d+)\s+(\d+\.\d+)\s+(.*)$)"));
  static const QRegularExpression result(QStringLiteral(R"(\)\s+=\s+(-?\d+|\?))"));
  static const QRegularExpression pollTimeout(QStringLiteral(R"(^poll\(.*,\s*(-?\d+)\)\s+=)"));
  std::map<qint64, WaitReturns> returns;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return returns;
  while (!file.atEnd()) {
    const QString text = QString::fromUtf8(file.readLine()).trimmed();
    const QRegularExpressionMatch m = line.match(text);
    if (!m.hasMatch()) continue;
    const double at = m.captured(2).toDouble();
    const QString call = m.captured(3);
    if (at < from || at > to || call.contains(QLatin1String("<unfinished ...>"))) continue;
    QRegularExpressionMatch r;
    for (QRegularExpressionMatchIterator it = result.globalMatch(call); it.hasNext();)
      r = it.next();
    if (!r.hasMatch() || r.captured(1) == QLatin1String("?")) continue;
    const int value = r.captured(1).toInt();
    // A timed futex wait (a condition variable with a timeout) ends so when it runs out;
    // sleeps end with 0 on their time. Other futex and sleep returns are no wake-up of ours.
    const bool sleep = call.contains(QLatin1String("nanosleep"));
    const bool futex = call.contains(QLatin1String("futex"));
    const bool ranOut = call.contains(QLatin1String("ETIMEDOUT")) || (sleep && value == 0);
    if ((futex || sleep) && !ranOut) continue;
    if (value < 0 && !ranOut) continue;
    WaitReturns& w = returns[m.captured(1).toLongLong()];
    if (value == 0 || ranOut) {
      ++w.timeouts;
      const QRegularExpressionMatch p = pollTimeout.match(call);
      if (p.hasMatch()) w.timeoutArguments << p.captured(1) + QStringLiteral(" ms");
    } else {
      ++w.ready;
    }
  }
  return returns;
}

double epochSeconds() { return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0; }

}  // namespace

int main(int argc, char** argv) {
  // Never the user's folders or display.
  QTemporaryDir home;
  usePrivateUserFolders(home);
  QCoreApplication app(argc, argv);
  // From 6 s after the readiness notice: the start-up's one-shot timers (the longest is the
  // background update check at 5 s) have run, and what is left is the idle process.
  double seconds = 60, settle = 6;
  bool traced = true;
  QString binary = QStringLiteral(PANEWARD_BINARY);
  QString manager = QStringLiteral("icewm");
  const QStringList args = app.arguments().mid(1);
  for (int i = 0; i < args.size(); ++i) {
    if (args[i] == QLatin1String("--seconds") && i + 1 < args.size()) {
      seconds = std::max(0.5, args[++i].toDouble());
    } else if (args[i] == QLatin1String("--settle") && i + 1 < args.size()) {
      settle = std::max(0.0, args[++i].toDouble());
    } else if (args[i] == QLatin1String("--no-strace")) {
      traced = false;
    } else if (args[i] == QLatin1String("--paneward") && i + 1 < args.size()) {
      binary = args[++i];
    } else if (args[i].startsWith(QLatin1String("-"))) {
      std::fprintf(stderr,
                   "usage: idle_cost [--seconds N] [--settle S] [--no-strace] [--paneward PATH] "
                   "[WM]\n");
      return 2;
    } else {
      manager = args[i];
    }
  }
  const QString strace =
      traced ? QStandardPaths::findExecutable(QStringLiteral("strace")) : QString();
  if (traced && strace.isEmpty()) std::fprintf(stderr, "strace is not installed: no trace\n");

  qunsetenv("DISPLAY");
  BenchDesktop bench(manager, true);
  QString error;
  if (!bench.start(&error)) {
    std::fprintf(stderr, "%s: %s\n", qPrintable(manager), qPrintable(error));
    return 1;
  }
  PanewardRun paneward(bench.desktop(), binary);
  if (!paneward.start(&error)) {
    std::fprintf(stderr, "%s\n", qPrintable(error));
    return 1;
  }
  const qint64 pid = paneward.pid();
  QThread::msleep(static_cast<unsigned long>(settle * 1000));

  // 1. Untraced.
  const ProcessSample before = sample(pid);
  QThread::msleep(static_cast<unsigned long>(seconds * 1000));
  const ProcessSample after = sample(pid);

  // 2. Traced: the window starts once strace has surely attached.
  std::map<qint64, WaitReturns> waits;
  if (!strace.isEmpty()) {
    const QString log = bench.desktop().home() + QStringLiteral("/strace.log");
    QProcess tracer;
    tracer.setStandardOutputFile(QProcess::nullDevice());
    tracer.setStandardErrorFile(QProcess::nullDevice());
    tracer.start(strace, {QStringLiteral("-f"), QStringLiteral("-qq"), QStringLiteral("-ttt"),
                          QStringLiteral("-e"),
                          QStringLiteral("trace=poll,ppoll,select,pselect6,epoll_wait,epoll_pwait,"
                                         "futex,nanosleep,clock_nanosleep,restart_syscall"),
                          QStringLiteral("-o"), log, QStringLiteral("-p"), QString::number(pid)});
    QThread::msleep(500);
    const double from = epochSeconds();
    QThread::msleep(static_cast<unsigned long>(seconds * 1000));
    const double to = epochSeconds();
    tracer.terminate();  // strace detaches on SIGTERM
    tracer.waitForFinished(5000);
    waits = waitReturns(log, from, to);
  }
  if (!paneward.stop(&error)) {
    std::fprintf(stderr, "%s\n", qPrintable(error));
    return 1;
  }

  const double elapsed = double(after.at - before.at) / 1e9;
  std::printf("Idle: %.0f s under %s from %.1f s after READY=1, untraced%s\n", seconds,
              qPrintable(manager), settle,
              strace.isEmpty() ? "" : ", then as long under strace -f for the waits");
  std::printf("paneward: %s\nmachine: %s\n\n", qPrintable(PanewardRun::version(binary)),
              qPrintable(machineDescription()));
  std::printf("%-16s %9s %10s %12s %10s  %14s %11s\n", "thread", "wake-ups", "voluntary",
              "involuntary", "on CPU", "waits: timeout", "fd ready");
  qint64 allVoluntary = 0, allInvoluntary = 0, allCpuNs = 0;
  int allTimeouts = 0, allReady = 0;
  QStringList timeoutArguments;
  for (const auto& [tid, late] : after.threads) {
    const auto early = before.threads.find(tid);
    const ThreadSample start = early == before.threads.end() ? ThreadSample{} : early->second;
    const qint64 voluntary = late.voluntary - start.voluntary;
    const qint64 involuntary = late.involuntary - start.involuntary;
    const qint64 cpuNs = late.onCpuNs - start.onCpuNs;
    const WaitReturns w = waits.count(tid) ? waits.at(tid) : WaitReturns{};
    std::printf("%-16s %9lld %10lld %12lld %7.2f ms  %14s %11s\n", qPrintable(late.name),
                voluntary + involuntary, voluntary, involuntary, double(cpuNs) / 1e6,
                strace.isEmpty() ? "-" : qPrintable(QString::number(w.timeouts)),
                strace.isEmpty() ? "-" : qPrintable(QString::number(w.ready)));
    allVoluntary += voluntary;
    allInvoluntary += involuntary;
    allCpuNs += cpuNs;
    allTimeouts += w.timeouts;
    allReady += w.ready;
    for (const QString& a : w.timeoutArguments)
      timeoutArguments << late.name + QLatin1Char(' ') + a;
  }
  std::printf("%-16s %9lld %10lld %12lld %7.2f ms  %14s %11s\n", "all",
              allVoluntary + allInvoluntary, allVoluntary, allInvoluntary, double(allCpuNs) / 1e6,
              strace.isEmpty() ? "-" : qPrintable(QString::number(allTimeouts)),
              strace.isEmpty() ? "-" : qPrintable(QString::number(allReady)));
  const double ticksPerSecond = double(::sysconf(_SC_CLK_TCK));
  const double cpuPercent = double(after.ticks - before.ticks) / ticksPerSecond / elapsed * 100;
  std::printf(
      "\nCPU %.3f %% (utime+stime %lld ticks of %.0f ms in %.1f s; on CPU by schedstat "
      "%.4f %%)\n",
      cpuPercent, after.ticks - before.ticks, 1000 / ticksPerSecond, elapsed,
      double(allCpuNs) / 1e9 / elapsed * 100);
  std::printf("VmRSS %.1f MB, VmHWM %.1f MB\n", double(after.rssKb) / 1024,
              double(after.hwmKb) / 1024);
  if (!strace.isEmpty()) {
    std::printf("timer wake-ups (waits that ran out, any thread): %d%s%s\n", allTimeouts,
                timeoutArguments.isEmpty() ? "" : ", asked for: ",
                qPrintable(timeoutArguments.join(QStringLiteral(", "))));
  }
  std::printf("goal: no timer wake-ups, CPU < %.1f %%, VmRSS <= %.0f MB\n", kGoalCpuPercent,
              kGoalRssMb);
  return 0;
}
