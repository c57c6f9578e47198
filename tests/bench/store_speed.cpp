// Cost of the window state store by size: a load (read the file, inflate, decode into the
// store's lists) and a write (archive, compress, replace the file), beside the floor of
// the write, zlib's level-9 deflate alone on the same archive bytes. Each size runs in
// fresh child processes, so the peak resident size (getrusage ru_maxrss) is that of one
// start that loads the store and writes it back. Then the built `paneward states --json`
// lists the same store, as a user runs it: the whole process, from its start to its exit
// (the best of the repeats), and its peak resident size (VmHWM), with its output thrown
// away and no display to ask for a keyboard layout. It measures, it does not judge.
//
//   store_speed [--sizes 100,1000,10000,100000] [--repeat N] [--paneward PATH]
//   store_speed --make N FILE; store_speed --load|--archive FILE N   (for a profiler)
//   store_speed --reload N   (the running store takes in a file another program put there:
//                             how long the main thread is held, the decode being elsewhere)
//
// --paneward names the binary the listing column runs (the one built beside this, unless
// given). Build and run (a release build with the tests):
//   cmake --preset bench && cmake --build --preset bench --target store_speed -j 6
//   build/bench/tests/bench/store_speed

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "archive/Gzip.h"
#include "archive/KeyedArchiver.h"
#include "core/Model.h"
#include "core/StoreWriter.h"
#include "core/WindowState.h"
#include "platform/sim/SimDesktop.h"
#include "shortcuts/CarbonKeyEvent.h"

namespace {

// A store of `count` states spread like a real one: most under applications (a few dozen
// of them), some global, the four defaults; names, frames and display bounds vary, and
// about a third carry a shortcut.
WindowStateDictionary makeStates(int count) {
  WindowStateDictionary states;
  auto list = [&](const QString& key) {
    WindowStateListPtr& l = states[key];
    if (!l) l = std::make_shared<WindowStateList>();
    return l;
  };
  for (int i = 0; i < count; ++i) {
    const bool isDefault = i < 4;
    const bool isGlobal = !isDefault && i % 7 == 0;
    auto s = WindowState::windowStateIsDefault(isDefault, isGlobal);
    s->setWindowStateName(QStringLiteral("State %1").arg(i));
    if (isDefault) {
      s->setCenterWindow(true);
      s->setWindowScale(Size{1.0 - 0.1 * i, 1.0 - 0.1 * i});
    } else {
      s->setOriginalWindowRect(Rect(i % 1920, (i * 7) % 1080, 300 + i % 900, 200 + i % 700));
      s->setOriginalQuartzDisplayBounds(i % 3 ? Rect(0, 0, 2560, 1440)
                                              : Rect(-1920, 0, 1920, 1080));
      s->setPrefersDisplay(i % 5 == 0);
    }
    if (!isDefault && !isGlobal) {
      s->setAppBundleId(QStringLiteral("org.example.App%1").arg(i % 40));
      s->setAppName(QStringLiteral("App %1").arg(i % 40));
    }
    if (i % 3 == 0)
      s->setKeyEvent(CarbonKeyEvent::carbonEventWithKeyCode(static_cast<unsigned>(i % 128),
                                                            0x80000u | (i % 2 ? 0x100000u : 0u)));
    const QString key = isDefault  ? Model::kDefaults
                        : isGlobal ? Model::kGlobals
                                   : s->appBundleId();
    list(key)->push_back(s);
  }
  return states;
}

double ms(const QElapsedTimer& t) { return static_cast<double>(t.nsecsElapsed()) / 1e6; }

double peakRssMb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

bool writeFile(const QString& path, const QByteArray& bytes) {
  QSaveFile f(path);
  return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() && f.commit();
}

// zlib's level-9 deflate, gzip-wrapped, on `bytes`: the floor under any write.
QByteArray deflate9(const QByteArray& bytes) {
  z_stream s{};
  deflateInit2(&s, 9, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
  QByteArray out(static_cast<qsizetype>(deflateBound(&s, static_cast<uLong>(bytes.size()))),
                 Qt::Uninitialized);
  s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.constData()));
  s.avail_in = static_cast<uInt>(bytes.size());
  s.next_out = reinterpret_cast<Bytef*>(out.data());
  s.avail_out = static_cast<uInt>(out.size());
  deflate(&s, Z_FINISH);
  out.resize(static_cast<qsizetype>(s.total_out));
  deflateEnd(&s);
  return out;
}

int makeStore(int count, const QString& path) {
  return writeFile(path, StoreWriter::fileContents(Model::archiveSnapshot(makeStates(count)))) ? 0
                                                                                               : 1;
}

// One start: load the store, write it back (the figures of the first pass give the peak
// size); then the best of `repeat` passes of each step.
int measure(const QString& path, int repeat) {
  QString error;
  QElapsedTimer t;
  t.start();
  std::optional<WindowStateDictionary> states = Model::readStoreFile(path, &error);
  double load = ms(t);
  if (!states) {
    std::fprintf(stderr, "load failed: %s\n", qPrintable(error));
    return 1;
  }
  t.restart();
  if (!writeFile(path, StoreWriter::fileContents(Model::archiveSnapshot(*states)))) return 1;
  double write = ms(t);
  const double rss = peakRssMb();

  for (int i = 1; i < repeat; ++i) {
    t.restart();
    states = Model::readStoreFile(path, &error);
    load = std::min(load, ms(t));
    t.restart();
    writeFile(path, StoreWriter::fileContents(Model::archiveSnapshot(*states)));
    write = std::min(write, ms(t));
  }
  // The parts of a write: the archive alone, and archive and compression without the file.
  const ArchiveValue snapshot = Model::archiveSnapshot(*states);
  double archive = 1e300, encode = 1e300, floor = 1e300;
  QByteArray plist;
  for (int i = 0; i < repeat; ++i) {
    t.restart();
    plist = KeyedArchiver::archivedDataWithRootObject(snapshot);
    archive = std::min(archive, ms(t));
    t.restart();
    (void)StoreWriter::fileContents(snapshot);
    encode = std::min(encode, ms(t));
  }
  qsizetype fileBytes = 0;
  for (int i = 0; i < repeat; ++i) {
    t.restart();
    fileBytes = deflate9(plist).size();
    floor = std::min(floor, ms(t));
  }
  std::printf("%lld %lld %.3f %.3f %.3f %.3f %.3f %.1f\n", static_cast<long long>(plist.size()),
              static_cast<long long>(fileBytes), load, archive, encode, write, floor, rss);
  return 0;
}

// The store of a running application (on the simulated desktop) with `count` states; the
// file is replaced by a rename, as a restore from a backup does, once with the same states
// and once with every state renamed, and the store is asked to look. A 1 ms timer on the main
// thread measures the longest time the loop was held until the new lists were in use.
int reload(int count) {
  platform::sim::SimDesktop desk;
  const QString folder = desk.root() + QStringLiteral("/data/Paneward");
  const QString path = folder + QStringLiteral("/keyEvents.data");
  if (!QDir().mkpath(folder) || makeStore(count, path) != 0) return 1;
  QElapsedTimer t;
  t.start();
  Model model;
  const double load = ms(t);
  std::printf("%8s %-22s %12s %14s %12s\n", "states", "replacement", "reload ms", "longest hold ms",
              "start load ms");
  enum class Kind { Same, Renamed, Joined };
  for (const Kind kind : {Kind::Same, Kind::Renamed, Kind::Joined}) {
    WindowStateDictionary theirs = makeStates(count);
    if (kind == Kind::Renamed) {
      for (const WindowStateListPtr& list : std::as_const(theirs)) {
        for (const auto& state : *list) state->setWindowStateName(state->windowStateName() + "'");
      }
    }
    // A change of the session not written yet: joined to their file, and the join written.
    if (kind == Kind::Joined) {
      model.setWindowStateName(model.globalWindowStates()->back(), QStringLiteral("Edited"));
    }
    if (!writeFile(path, StoreWriter::fileContents(Model::archiveSnapshot(theirs)))) return 1;
    QElapsedTimer gap;
    double longest = 0;
    QTimer ticks;
    ticks.setInterval(1);
    QObject::connect(&ticks, &QTimer::timeout, [&] {
      longest = std::max(longest, ms(gap));
      gap.restart();
    });
    bool reloaded = false;
    const QMetaObject::Connection done =
        QObject::connect(&model, &Model::windowStatesReloaded, [&] { reloaded = true; });
    ticks.start();
    gap.start();
    t.restart();
    model.checkStoreFile();
    while (!reloaded) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    longest = std::max(longest, ms(gap));
    const double total = ms(t);
    ticks.stop();
    QObject::disconnect(done);
    model.flush();
    std::printf("%8d %-22s %12.1f %14.1f %12.1f\n", count,
                kind == Kind::Same      ? "the same states"
                : kind == Kind::Renamed ? "every state renamed"
                                        : "joined with an edit",
                total, longest, load);
  }
  return 0;
}

// `paneward states --json` on the store under `home` (its data folder holds the file), its
// output thrown away: the time from the start to the exit in milliseconds and the peak
// resident size in megabytes, or none when it could not run or did not exit with 0.
struct Listing {
  double ms = 0;
  double peakMb = 0;
};
std::optional<Listing> listStates(const QString& paneward, const QString& home) {
  const std::string binary = QFile::encodeName(paneward).toStdString();
  const std::vector<std::string> env = {
      "PATH=/usr/bin:/bin",
      "HOME=" + home.toStdString(),
      "XDG_DATA_HOME=" + (home + "/data").toStdString(),
      "XDG_CONFIG_HOME=" + (home + "/config").toStdString(),
      "XDG_RUNTIME_DIR=" + home.toStdString(),
  };
  std::vector<char*> envp;
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  char* argv[] = {const_cast<char*>(binary.c_str()), const_cast<char*>("states"),
                  const_cast<char*>("--json"), nullptr};
  QElapsedTimer t;
  t.start();
  const pid_t pid = ::fork();
  if (pid < 0) return std::nullopt;
  if (pid == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    if (null < 0 || ::dup2(null, STDOUT_FILENO) < 0) ::_exit(126);
    ::execve(argv[0], argv, envp.data());
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  if (::wait4(pid, &status, 0, &usage) != pid) return std::nullopt;
  const double elapsed = ms(t);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s states --json exited with %d\n", binary.c_str(),
                 WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    return std::nullopt;
  }
  return Listing{elapsed, static_cast<double>(usage.ru_maxrss) / 1024.0};
}

std::optional<QByteArray> runChild(const QStringList& args) {
  QProcess p;
  p.start(QCoreApplication::applicationFilePath(), args);
  p.waitForFinished(-1);
  if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
    std::fprintf(stderr, "%s failed: %s\n", qPrintable(args.join(' ')),
                 p.readAllStandardError().constData());
    return std::nullopt;
  }
  return p.readAllStandardOutput();
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments().mid(1);
  if (args.value(0) == "--make") return makeStore(args.value(1).toInt(), args.value(2));
  if (args.value(0) == "--measure") return measure(args.value(1), args.value(2).toInt());
  if (args.value(0) == "--reload") return reload(args.value(1).toInt());
  if (args.value(0) == "--load" || args.value(0) == "--archive") {  // for a profiler
    const std::optional<WindowStateDictionary> states =
        Model::readStoreFile(args.value(1), nullptr);
    if (!states) return 1;
    const ArchiveValue snapshot = Model::archiveSnapshot(*states);
    for (int i = 0; i < args.value(2).toInt(); ++i) {
      if (args.value(0) == "--load")
        (void)Model::readStoreFile(args.value(1), nullptr);
      else
        (void)KeyedArchiver::archivedDataWithRootObject(snapshot);
    }
    return 0;
  }

  QList<int> sizes{100, 1000, 10000, 30000, 100000};
  int repeat = 5;
  QString paneward = QStringLiteral(PANEWARD_BINARY);
  for (int i = 0; i + 1 < args.size(); i += 2) {
    if (args[i] == "--sizes") {
      sizes.clear();
      for (const QString& s : args[i + 1].split(',')) sizes << s.toInt();
    } else if (args[i] == "--repeat") {
      repeat = std::max(1, args[i + 1].toInt());
    } else if (args[i] == "--paneward") {
      paneward = args[i + 1];
    }
  }
  QTemporaryDir dir;
  // write = archive + compress + replace the file; encode = the same without the file;
  // ratio = encode / deflate9, the floor's multiple; json = `paneward states --json` (time
  // and peak size of the process); per-state costs show linearity.
  std::printf("%8s %10s %10s %8s %8s %8s %8s %9s %6s %7s %8s %8s %8s %8s %8s %8s\n", "states",
              "plist B", "file B", "load ms", "archv ms", "encod ms", "write ms", "deflate9",
              "ratio", "RSS MB", "json ms", "json MB", "load/st", "archv/st", "encod/st",
              "json/st");
  for (int n : sizes) {
    // A home of its own for each size, with the store where the listing looks for it.
    const QString home = dir.filePath(QStringLiteral("home-%1").arg(n));
    const QString folder = home + QStringLiteral("/data/Paneward");
    const QString path = folder + QStringLiteral("/keyEvents.data");
    if (!QDir().mkpath(folder)) return 1;
    if (!runChild({"--make", QString::number(n), path})) return 1;
    const QByteArray line =
        runChild({"--measure", path, QString::number(repeat)}).value_or(QByteArray());
    long long plist = 0, file = 0;
    double load = 0, archive = 0, encode = 0, write = 0, floor = 0, rss = 0;
    if (std::sscanf(line.constData(), "%lld %lld %lf %lf %lf %lf %lf %lf", &plist, &file, &load,
                    &archive, &encode, &write, &floor, &rss) != 8)
      return 1;
    // The best time of the repeats, and the largest peak.
    Listing listing{1e300, 0};
    for (int i = 0; i < repeat; ++i) {
      const std::optional<Listing> run = listStates(paneward, home);
      if (!run) return 1;
      listing.ms = std::min(listing.ms, run->ms);
      listing.peakMb = std::max(listing.peakMb, run->peakMb);
    }
    std::printf(
        "%8d %10lld %10lld %8.2f %8.2f %8.2f %8.2f %9.2f %6.2f %7.1f %8.1f %8.1f %6.2fus %6.2fus "
        "%6.2fus %6.2fus\n",
        n, plist, file, load, archive, encode, write, floor, encode / floor, rss, listing.ms,
        listing.peakMb, load * 1000 / n, archive * 1000 / n, encode * 1000 / n,
        listing.ms * 1000 / n);
    std::fflush(stdout);
  }
  return 0;
}
