#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "E2eDesktop.h"
#include "MoveResizeWatch.h"
#include "PanewardFixture.h"
#include "archive/KeyedArchiver.h"
#include "archive/PropertyList.h"
#include "core/Model.h"
#include "core/WindowState.h"
#include "platform/x11/X11Connection.h"
#include "platform/x11/X11Windows.h"

// The real binary against X clients that misbehave, on purpose or by bad luck: windows that
// vanish in the middle of an apply, fight every move, carry huge or garbage properties, or
// come and go a thousand times a second; a manager that dies and comes back; a server that
// dies. Each time the application keeps answering its hot keys, or ends cleanly.
namespace {

const Rect kLeft(0, 0, 1440, 900);
const QString kGeometry = QStringLiteral("300x200+200+150");

// The processor time a process has used so far, in seconds (user and system).
double cpuSeconds(qint64 pid) {
  QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!stat.open(QIODevice::ReadOnly)) return -1;
  const QByteArray text = stat.readAll();
  // The fields after the command name, which is in parentheses and may hold spaces.
  const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
  if (fields.size() < 13) return -1;
  return double(fields[11].toLongLong() + fields[12].toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[std::size_t(p * double(values.size() - 1) + 0.5)];
}

class HostileClients : public PanewardFixture {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(startDesktop()); }

  // Starts the test client with `args` besides its geometry and focuses its window.
  std::uint32_t startFocused(const QStringList& args, QProcess** process = nullptr) {
    window = desktop.startTestWindow(QStringList{QStringLiteral("--geometry"), kGeometry} + args,
                                     process);
    // Held for a moment: the manager may still be handing the focus back from the window of
    // the case before (fluxbox does, after the new window got it), and a press goes to
    // whichever window has it.
    QElapsedTimer held;
    const bool focused = desktop.activate(window, [&] {
      const auto g = windows->geometry(window);
      const bool now = windows->activeWindow() == window && g && g->extents.top > 0 &&
                       isListedClient(*probe, window);
      if (!now) {
        held.invalidate();
        return false;
      }
      if (!held.isValid()) held.start();
      return held.elapsed() >= 200;
    });
    return focused ? window : 0;
  }

  // Presses the keys without waiting for xdotool to end.
  std::unique_ptr<QProcess> press(const QString& keys) {
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(desktop.environment());
    process->start(QStringLiteral("xdotool"), {QStringLiteral("key"), keys});
    process->waitForStarted(5000);
    return process;
  }

  struct PressTimes {
    double request = -1;  // ms from the press to the client's request on the root
    double resized = -1;  // ms from the press to the frame asked for
  };
  static constexpr std::chrono::milliseconds kFloodDeadline{3000};

  // Presses Full Screen and the smallest centred state in turn, `presses` times, and times
  // each until the frame is reached or `deadline` passes (then what did not happen stays -1).
  void timePresses(int presses, MoveResizeWatch& watch, std::chrono::milliseconds deadline,
                   std::vector<PressTimes>* into) {
    const Rect small = centred(kLeft, 0.65);
    for (int i = 0; i < presses; ++i) {
      const bool full = i % 2 == 0;
      const Rect& wanted = full ? kLeft : small;
      watch.clear();
      PressTimes times;
      QElapsedTimer timer;
      timer.start();
      auto process = press(full ? QStringLiteral("alt+1") : QStringLiteral("alt+4"));
      waitUntil(
          [&] {
            const double now = double(timer.nsecsElapsed()) / 1e6;
            if (times.request < 0 && watch.requested(window)) times.request = now;
            if (times.resized < 0 && near(frame(), wanted)) times.resized = now;
            return times.request >= 0 && times.resized >= 0;
          },
          deadline);
      process->waitForFinished(5000);
      into->push_back(times);
    }
  }

  // The median of one of the times, counting what did not happen at the deadline.
  static double median(const std::vector<PressTimes>& times, double PressTimes::*which,
                       double deadline) {
    std::vector<double> values;
    for (const PressTimes& t : times) values.push_back(t.*which < 0 ? deadline : t.*which);
    return percentile(values, 0.5);
  }

  static void report(const char* who, const std::vector<PressTimes>& times, double deadline) {
    const auto done = std::count_if(times.begin(), times.end(),
                                    [](const PressTimes& t) { return t.resized >= 0; });
    std::printf(
        "[   INFO   ] %s: press to request median %.1f ms; press to resize median %.1f ms, "
        "%td of %zu within %.0f ms\n",
        who, median(times, &PressTimes::request, deadline),
        median(times, &PressTimes::resized, deadline), done, times.size(), deadline);
  }

  // Every file and folder under the home, apart from the application's own folders.
  QStringList homeListing() {
    QStringList paths;
    const QString home = desktop.home();
    QDirIterator it(home, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
      const QString path = it.next().mid(home.size());
      if (path.startsWith(QLatin1String("/.local/share/Paneward")) ||
          path.startsWith(QLatin1String("/.config/Paneward")))
        continue;
      paths << path;
    }
    paths.sort();
    return paths;
  }

  void expectRunning() {
    ASSERT_EQ(paneward.state(), QProcess::Running) << paneward.readAllStandardError().toStdString();
  }
};

TEST_F(HostileClients, AWindowDestroyedDuringTheApplyLeavesTheNextPressAnswered) {
  ASSERT_NE(startFocused({}), 0u);
  ASSERT_NO_FATAL_FAILURE(startPaneward());
  // The press and the window's end race: the client is killed from 0 to 29 ms after the
  // press starts, so some ends fall before the read of the frame, some between the read and
  // the write, some after.
  for (int i = 0; i < 30; ++i) {
    SCOPED_TRACE(i);
    QProcess* client = nullptr;
    ASSERT_NE(startFocused({}, &client), 0u);
    auto presser = press(i % 2 ? QStringLiteral("alt+1") : QStringLiteral("alt+4"));
    QThread::usleep(static_cast<unsigned long>(i) * 1000);
    ::kill(static_cast<pid_t>(client->processId()), SIGKILL);
    presser->waitForFinished(5000);
    desktop.stopClient(client);
    ASSERT_NO_FATAL_FAILURE(expectRunning());
  }
  ASSERT_NE(startFocused({}), 0u);
  EXPECT_TRUE(pressAndWait(QStringLiteral("alt+1"), [](const Rect& f) { return near(f, kLeft); }))
      << frame();
}

TEST_F(HostileClients, AClientThatFightsEveryMoveNeitherHangsNorLoopsTheApplication) {
  QProcess* fighter = nullptr;
  const std::uint32_t fighting = startFocused({QStringLiteral("--fight")}, &fighter);
  ASSERT_NE(fighting, 0u);
  ASSERT_NO_FATAL_FAILURE(startPaneward());
  const Rect before = frame();
  const qint64 pid = paneward.processId();
  const double cpuBefore = cpuSeconds(pid);
  QElapsedTimer wall;
  wall.start();
  for (const QString& keys : {QStringLiteral("alt+1"), QStringLiteral("alt+3")}) {
    press(keys)->waitForFinished(5000);
  }
  // The fight goes on as long as someone answers it; it must end, and the window keeps its
  // own frame.
  int fights = 0;
  QElapsedTimer quiet;
  quiet.start();
  waitUntil(
      [&] {
        const int lines = int(fighter->readAll().count('\n'));
        fights += lines;
        if (lines > 0) quiet.restart();
        return quiet.elapsed() > 1500;
      },
      std::chrono::milliseconds(8000));
  const double cpu = (cpuSeconds(pid) - cpuBefore) / (double(wall.elapsed()) / 1000);
  std::printf("[   INFO   ] %d fights; the application used %.1f %% of a processor\n", fights,
              cpu * 100);
  EXPECT_GE(fights, 1) << "the window never fought, so the test shows nothing";
  EXPECT_LE(fights, 20) << "the application answers every fight";
  EXPECT_GT(quiet.elapsed(), 1500) << "the fight did not end";
  EXPECT_LT(cpu, 0.3);
  EXPECT_TRUE(settlesTo([&](const Rect& f) {
    return f.width() == before.width() && f.height() == before.height();
  })) << frame();
  ASSERT_NO_FATAL_FAILURE(expectRunning());

  ASSERT_NE(startFocused({}), 0u);
  EXPECT_TRUE(pressAndWait(QStringLiteral("alt+1"), [](const Rect& f) { return near(f, kLeft); }))
      << frame();
}

TEST_F(HostileClients, HugeAndGarbagePropertiesAreSurvivedAppliedToAndEscaped) {
  ASSERT_NE(startFocused({}), 0u);
  ASSERT_NO_FATAL_FAILURE(startPaneward());
  const QStringList homeBefore = homeListing();
  const QString otherPid = QString::number(QCoreApplication::applicationPid());
  const std::vector<QStringList> cases = {
      {QStringLiteral("name-huge")},
      {QStringLiteral("class-huge"), QStringLiteral("pid-none")},
      {QStringLiteral("name-garbage")},
      {QStringLiteral("class-garbage")},
      {QStringLiteral("pid-garbage")},
      {QStringLiteral("pid-other:") + otherPid, QStringLiteral("icon-absurd")},
      {QStringLiteral("pid-other:1"), QStringLiteral("icon-truncated")},
      {QStringLiteral("icon-huge")},
  };
  const Rect small = centred(kLeft, 0.65);
  for (const QStringList& kinds : cases) {
    SCOPED_TRACE(kinds.join(QLatin1Char(' ')).toStdString());
    QStringList args;
    for (const QString& kind : kinds) args << QStringLiteral("--hostile") << kind;
    QProcess* client = nullptr;
    ASSERT_NE(startFocused(args, &client), 0u);
    EXPECT_TRUE(pressAndWait(QStringLiteral("alt+4"), [&](const Rect& f) {
      return near(f, small);
    })) << frame();
    ASSERT_NO_FATAL_FAILURE(expectRunning());

    QProcess diagnose;
    diagnose.setProcessEnvironment(desktop.environment());
    diagnose.start(QStringLiteral(PANEWARD_BINARY), {QStringLiteral("diagnose")});
    ASSERT_TRUE(diagnose.waitForFinished(30000));
    EXPECT_EQ(diagnose.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(diagnose.exitCode(), 0) << diagnose.readAllStandardError().toStdString();
    const QByteArray report = diagnose.readAllStandardOutput();
    EXPECT_TRUE(report.contains("  application: ")) << report.left(4000).toStdString();
    // Escaped: valid UTF-8 without control characters other than line ends, and bounded.
    EXPECT_EQ(QString::fromUtf8(report).toUtf8(), report);
    EXPECT_FALSE(std::ranges::any_of(report, [](char ch) {
      const auto u = static_cast<unsigned char>(ch);
      return (u < 0x20 && u != '\n') || u == 0x7f;
    })) << report.left(4000).toStdString();
    EXPECT_LT(report.size(), 256 * 1024);
    desktop.stopClient(client);
  }
  EXPECT_EQ(homeListing(), homeBefore);
}

TEST_F(HostileClients, EveryPressIsAnsweredDuringAFloodOfWindows) {
  ASSERT_NE(startFocused({}), 0u);
  ASSERT_NO_FATAL_FAILURE(startPaneward());
  const auto watch = MoveResizeWatch::open(desktop.display());
  ASSERT_TRUE(watch);
  std::vector<PressTimes> quiet, flooded, minimal;
  timePresses(10, *watch, std::chrono::milliseconds(10000), &quiet);
  for (const PressTimes& t : quiet) EXPECT_GE(t.resized, 0) << "a press without a flood";
  report("paneward without a flood", quiet, 10000);

  QProcess* flood = desktop.startClient(QStringLiteral(PANEWARD_TEST_CLIENT),
                                        {QStringLiteral("--flood"), QStringLiteral("1000")});
  ASSERT_TRUE(flood->waitForReadyRead(10000));
  ASSERT_EQ(flood->readLine().trimmed(), QByteArray("flooding"));
  QThread::msleep(500);
  ASSERT_EQ(windows->activeWindow(), window) << "a flooding window took the focus";
  const auto geometry = windows->geometry(window);
  ASSERT_TRUE(geometry);
  const platform::x11::X11Windows::Extents& extents = geometry->extents;
  const QStringList minimalArgs = {QStringLiteral("0"),
                                   QStringLiteral("0"),
                                   QString::number(kLeft.width()),
                                   QString::number(kLeft.height()),
                                   QString::number(extents.left),
                                   QString::number(extents.right),
                                   QString::number(extents.top),
                                   QString::number(extents.bottom)};
  // The application and the minimal client (which asks for the same frames with one request
  // each) take turns on the same keys: a manager that falls further behind the longer the
  // flood goes on (fluxbox does) slows both alike. A press the manager has not carried out
  // by the deadline counts at the deadline.
  for (int turn = 0; turn < 2; ++turn) {
    timePresses(4, *watch, kFloodDeadline, &flooded);
    paneward.terminate();
    ASSERT_TRUE(paneward.waitForFinished(10000));
    ASSERT_EQ(paneward.exitCode(), 0) << paneward.readAllStandardError().toStdString();
    QProcess* client = desktop.startClient(QStringLiteral(PANEWARD_MINIMAL_CLIENT), minimalArgs);
    ASSERT_TRUE(client->waitForReadyRead(10000));
    ASSERT_EQ(client->readLine().trimmed(), QByteArray("ready"));
    timePresses(4, *watch, kFloodDeadline, &minimal);
    desktop.stopClient(client);
    ASSERT_NO_FATAL_FAILURE(startPaneward());
  }
  const double deadline = double(kFloodDeadline.count());
  report("paneward during the flood of 1000 maps and unmaps a second", flooded, deadline);
  report("the minimal client during the same flood", minimal, deadline);
  for (const PressTimes& t : flooded) EXPECT_GE(t.request, 0) << "a press went unanswered";
  // The application's own part, the press to its request, is about the minimal client's,
  // however many notices the flood brings.
  EXPECT_LE(median(flooded, &PressTimes::request, deadline),
            2 * median(minimal, &PressTimes::request, deadline) + 50);
  // The manager's part follows the request. Where the manager keeps up with the flood, it is
  // the same for both, within the noise of a few presses on a busy manager. One that falls
  // behind (fluxbox takes seconds, more the longer the flood goes on, also for the minimal
  // client) carries out requests, old ones too, at times that say nothing about who sent them.
  const bool managerKeepsUp = std::all_of(minimal.begin(), minimal.end(),
                                          [](const PressTimes& t) { return t.resized >= 0; });
  if (managerKeepsUp) {
    EXPECT_LE(median(flooded, &PressTimes::resized, deadline),
              2 * median(minimal, &PressTimes::resized, deadline) + 250);
  } else {
    std::printf(
        "[   INFO   ] the manager fell behind the flood for the minimal client too: "
        "only the press to the request is compared\n");
  }
  EXPECT_EQ(flood->state(), QProcess::Running);
  desktop.stopClient(flood);
  ASSERT_NO_FATAL_FAILURE(expectRunning());
}

TEST_F(HostileClients, HotKeysWorkAfterTheManagerIsKilledAndComesBack) {
  ASSERT_NE(startFocused({}), 0u);
  ASSERT_NO_FATAL_FAILURE(startPaneward());
  const Rect small = centred(kLeft, 0.65);
  ASSERT_TRUE(pressAndWait(QStringLiteral("alt+4"), [&](const Rect& f) { return near(f, small); }))
      << frame();
  QString error;
  ASSERT_TRUE(desktop.restartManager(&error)) << error.toStdString();
  ASSERT_TRUE(desktop.activate(window, [&] {
    const auto g = windows->geometry(window);
    return windows->activeWindow() == window && g && g->extents.top > 0 &&
           isListedClient(*probe, window);
  }));
  // A press applies to whatever window is in front: one that the manager's start shows
  // later (fluxbox's wallpaper notice did) would take the press, not the hot key's fault.
  for (const auto& [keys, wanted] :
       {std::pair{QStringLiteral("alt+1"), kLeft}, std::pair{QStringLiteral("alt+4"), small}}) {
    ASSERT_EQ(windows->activeWindow(), window) << "another window took the focus";
    EXPECT_TRUE(pressAndWait(keys, [&](const Rect& f) { return near(f, wanted); }))
        << keys.toStdString() << ": " << frame();
  }
  ASSERT_NO_FATAL_FAILURE(expectRunning());
}

TEST_F(HostileClients, AKilledServerEndsTheApplicationWithStatusOneAfterThePendingWrite) {
  // An uncompressed store of many states: loading it makes the application rewrite it, a
  // write still running when the server dies.
  constexpr int kStates = 4000;
  const QString folder = desktop.home() + QStringLiteral("/.local/share/Paneward");
  const QString store = folder + QStringLiteral("/keyEvents.data");
  {
    ASSERT_TRUE(QDir().mkpath(folder));
    auto globals = std::make_shared<WindowStateList>();
    for (int i = 0; i < kStates; ++i) {
      auto state = WindowState::windowStateIsDefault(false, true);
      state->setWindowStateName(QStringLiteral("State %1").arg(i));
      state->setOriginalWindowRect(Rect(i, i, 640, 480));
      state->setOriginalQuartzDisplayBounds(Rect(0, 0, 1920, 1080));
      globals->push_back(state);
    }
    const WindowStateDictionary states{{Model::kDefaults, std::make_shared<WindowStateList>()},
                                       {Model::kGlobals, globals}};
    QFile file(store);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(PropertyList::toBinary(
        KeyedArchiver::archiveWithRootObject(Model::archiveSnapshot(states))));
  }
  ASSERT_NE(startFocused({QStringLiteral("--fight")}), 0u);
  ASSERT_NO_FATAL_FAILURE(startPaneward());
  desktop.startClient(QStringLiteral(PANEWARD_TEST_CLIENT),
                      {QStringLiteral("--flood"), QStringLiteral("1000")});
  press(QStringLiteral("alt+1"))->waitForFinished(5000);
  desktop.killServer();
  ASSERT_TRUE(paneward.waitForFinished(20000)) << "still running after the server died";
  EXPECT_EQ(paneward.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(paneward.exitCode(), 1) << paneward.readAllStandardError().toStdString();
  QFile file(store);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.read(2), QByteArray("\x1f\x8b")) << "the pending rewrite never landed";
  QString error;
  const auto states = Model::readStoreFile(store, &error);
  ASSERT_TRUE(states) << error.toStdString();
  ASSERT_TRUE(states->value(Model::kGlobals));
  EXPECT_EQ(states->value(Model::kGlobals)->size(), std::size_t(kStates));
  EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{"keyEvents.data"});
}

}  // namespace
