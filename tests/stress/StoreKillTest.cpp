// The store under SIGKILL. A child process (this binary with --save-loop) opens the store
// as the application does and saves two sets of states in turn, for ever; the test kills it
// at random moments, then loads what it left with the store's own reader. After every kill
// the file holds one of the two sets, whole, and at most the one temporary file of the write
// that was cut short, which the next start removes.
//
// Half of the kills fall at any moment of the child's life (start, load, archiving, writing);
// the other half fall inside a write: the test watches the folder and kills at a random
// moment after the temporary file appears, while it is written, synced and renamed.
//
// Four lanes (folders, each with its own child) run side by side. STORE_KILLS sets the number
// of kills (1000), STORE_KILL_LANES the lanes (4), STORE_KILL_SEED the random seed (printed).

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/Model.h"
#include "core/StoreWriter.h"
#include "core/WindowState.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::microseconds;

const QString kStoreName = QStringLiteral("keyEvents.data");

std::shared_ptr<WindowState> state(const QString& name, const QString& bundleId) {
  auto s = WindowState::windowStateIsDefault(false, bundleId.isEmpty());
  s->setWindowStateName(name);
  if (!bundleId.isEmpty()) {
    s->setAppBundleId(bundleId);
    s->setAppName(QStringLiteral("Editor"));
  }
  s->setOriginalWindowRect(Rect(10, 20, 300, 400));
  s->setOriginalQuartzDisplayBounds(Rect(0, 0, 1440, 900));
  return s;
}

// Set A: 2000 states for all applications. Set B: 1000 for all and 1000 for one
// application. Both keep the four defaults, or a start would add them.
WindowStateDictionary makeSet(char which) {
  WindowStateDictionary states;
  states.insert(Model::kDefaults, Model::makeDefaultWindowStates());
  auto globals = std::make_shared<WindowStateList>();
  const int count = which == 'A' ? 2000 : 1000;
  for (int i = 0; i < count; ++i)
    globals->push_back(state(QStringLiteral("%1-%2").arg(which).arg(i), {}));
  states.insert(Model::kGlobals, globals);
  if (which == 'B') {
    auto editor = std::make_shared<WindowStateList>();
    for (int i = 0; i < 1000; ++i)
      editor->push_back(state(QStringLiteral("B-Editor-%1").arg(i), "org.example.Editor"));
    states.insert(QStringLiteral("org.example.Editor"), editor);
  }
  return states;
}

// The lists by name, in order: what must survive a kill.
using Names = QMap<QString, QStringList>;
Names namesOf(const WindowStateDictionary& states) {
  Names out;
  for (auto it = states.cbegin(); it != states.cend(); ++it) {
    QStringList names;
    if (it.value()) {
      for (const auto& s : *it.value()) names << s->windowStateName();
    }
    out.insert(it.key(), names);
  }
  return out;
}

// The child: the application's store in a loop. It dies with the test.
int saveLoop() {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  int argc = 1;
  char name[] = "store_kill_test";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  Model model;  // removes leftovers, loads and rewrites the file
  bool nextIsA = !model.globalWindowStates() || model.globalWindowStates()->empty() ||
                 !model.globalWindowStates()->front()->windowStateName().startsWith("A-");
  const WindowStateDictionary sets[] = {makeSet('A'), makeSet('B')};
  for (;;) {
    model.setWindowStates(sets[nextIsA ? 0 : 1]);
    model.save();
    model.flush();
    if (!model.lastSaveError().isEmpty()) return 3;
    nextIsA = !nextIsA;
  }
}

// One start of the store with nothing else: what the next application start does.
int startOnce() {
  int argc = 1;
  char name[] = "store_kill_test";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  Model model;
  model.flush();
  return model.loadResult() == Model::LoadResult::Loaded && model.lastSaveError().isEmpty() ? 0 : 4;
}

void sleepFor(microseconds us) {
  const timespec t{static_cast<time_t>(us.count() / 1000000),
                   static_cast<long>(us.count() % 1000000) * 1000};
  clock_nanosleep(CLOCK_MONOTONIC, 0, &t, nullptr);
}

microseconds since(Clock::time_point t) {
  return std::chrono::duration_cast<microseconds>(Clock::now() - t);
}

// One folder, one child at a time, killed over and over. Lanes run side by side, each on
// a thread of its own; a lane reports its first failure as text.
class Lane {
 public:
  Lane(const QString& root, unsigned seed) : root_(root), rng_(seed) {
    folder_ = root_ + "/data/Paneward";
    path_ = folder_ + "/" + kStoreName;
  }
  ~Lane() {
    if (child_ > 0) stop();
    if (watch_ >= 0) close(watch_);
  }
  Lane(const Lane&) = delete;
  Lane& operator=(const Lane&) = delete;

  // Writes set A, then watches the folder.
  QString prepare(const Names* sets) {
    sets_ = sets;
    if (!QDir().mkpath(folder_)) return "cannot make " + folder_;
    QString error;
    if (!StoreWriter::writeFile(
            path_, StoreWriter::fileContents(Model::archiveSnapshot(makeSet('A'))), &error))
      return error;
    watch_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watch_ < 0 || inotify_add_watch(watch_, QFile::encodeName(folder_).constData(),
                                        IN_CREATE | IN_MOVED_TO) < 0)
      return QStringLiteral("no inotify watch");
    return {};
  }

  // One run to measure: the time to the second rename (a start and one save of the loop)
  // and how long the first temporary file lives.
  QString calibrate() {
    spawn("--save-loop");
    if (!waitFor(true, 1)) return "the child wrote nothing\n" + childLog();
    firstWrite_ = since(started_);
    if (!waitFor(false, 1)) return "the child renamed nothing\n" + childLog();
    write_ = since(started_) - firstWrite_;
    if (!waitFor(false, 1)) return "the child saved once only\n" + childLog();
    life_ = since(started_);
    if (!stop()) return "the child ended on its own\n" + childLog();
    return {};
  }

  QString run(int kills) {
    const microseconds window = write_ * 5 / 4 + microseconds(200);
    for (int k = 0; k < kills; ++k) {
      drainEvents();
      spawn("--save-loop");
      const QString at = QStringLiteral("kill %1 in %2: ").arg(k).arg(folder_);
      if (rng_() % 2) {
        // Inside a write: mostly the loop's first save, which replaces one set with the
        // other; else the start's rewrite of the set it loaded.
        if (!waitFor(true, rng_() % 4 ? 2 : 1))
          return at + "the child wrote nothing\n" + childLog();
        sleepFor(microseconds(std::uniform_int_distribution<long long>(0, window.count())(rng_)));
        ++inWrite;
      } else {
        sleepFor(microseconds(std::uniform_int_distribution<long long>(0, life_.count())(rng_)));
      }
      if (!stop()) return at + "the child ended on its own\n" + childLog();
      ++done;
      QString why;
      const int set = storedSet(&why);
      if (set < 0) return at + why;
      ++seen[set];
      const QStringList left = temporaries();
      if (left.size() > 1) return at + "leftovers accumulate: " + left.join(' ');
      if (!others().isEmpty()) return at + "unexpected files: " + others().join(' ');
      withLeftover += static_cast<int>(left.size());
    }
    // The next start removes the last leftover and finds the file whole.
    spawn("--start-once");
    int status = 0;
    waitpid(child_, &status, 0);
    child_ = -1;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
      return "the last start failed\n" + childLog();
    if (!temporaries().isEmpty()) return "the last start left " + temporaries().join(' ');
    QString why;
    if (storedSet(&why) < 0) return "after the last start: " + why;
    return {};
  }

  microseconds firstWrite_{}, write_{}, life_{};
  int done = 0, inWrite = 0, withLeftover = 0;
  int seen[2] = {0, 0};

 private:
  void spawn(const char* mode) {
    const std::string self =
        QFile::encodeName(QCoreApplication::applicationFilePath()).toStdString();
    const std::string log = QFile::encodeName(root_ + "/child.log").toStdString();
    std::vector<std::string> env{
        "XDG_DATA_HOME=" + QFile::encodeName(root_ + "/data").toStdString(),
        "HOME=" + QFile::encodeName(root_).toStdString()};
    for (char** e = environ; *e; ++e) {
      const std::string entry = *e;
      if (entry.rfind("XDG_DATA_HOME=", 0) != 0 && entry.rfind("HOME=", 0) != 0)
        env.push_back(entry);
    }
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string arg = mode;
    char* argv[] = {const_cast<char*>(self.c_str()), arg.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (posix_spawn(&child_, self.c_str(), &actions, nullptr, argv, envp.data()) != 0) child_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    started_ = Clock::now();
  }

  // Kills the child and reaps it; false when it had ended on its own.
  bool stop() {
    if (child_ <= 0) return false;
    kill(child_, SIGKILL);
    int status = 0;
    waitpid(child_, &status, 0);
    child_ = -1;
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  }

  bool childAlive() {
    int status = 0;
    return child_ > 0 && waitpid(child_, &status, WNOHANG) == 0;
  }

  // Waits for the n-th matching event of the folder: a temporary file created
  // (`temporary`) or the store renamed into place. False when the child died or 20 s passed.
  bool waitFor(bool temporary, int n) {
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    alignas(inotify_event) char buffer[4096];
    while (Clock::now() < deadline) {
      const ssize_t len = read(watch_, buffer, sizeof buffer);
      if (len <= 0) {
        if (!childAlive()) return false;
        pollfd p{watch_, POLLIN, 0};
        poll(&p, 1, 20);
        continue;
      }
      for (ssize_t at = 0; at < len;) {
        const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
        at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
        const QString name = e->len ? QFile::decodeName(e->name) : QString();
        const bool isTemporary =
            (e->mask & IN_CREATE) && name.startsWith(kStoreName + StoreWriter::kTemporaryInfix);
        const bool isStore = (e->mask & IN_MOVED_TO) && name == kStoreName;
        if ((temporary ? isTemporary : isStore) && --n == 0) return true;
      }
    }
    return false;
  }

  void drainEvents() {
    alignas(inotify_event) char buffer[4096];
    while (read(watch_, buffer, sizeof buffer) > 0) {
    }
  }

  QStringList temporaries() const {
    return QDir(folder_).entryList({kStoreName + StoreWriter::kTemporaryInfix + "*"}, QDir::Files);
  }
  QStringList others() const {
    QStringList all = QDir(folder_).entryList(QDir::Files | QDir::Hidden | QDir::System);
    all.removeAll(kStoreName);
    for (const QString& t : temporaries()) all.removeAll(t);
    return all;
  }

  // 0 or 1: the set the store file holds, whole; -1 (with the reason) otherwise.
  int storedSet(QString* why) const {
    QString error;
    const auto states = Model::readStoreFile(path_, &error);
    if (!states) {
      *why = "the store does not load: " + error;
      return -1;
    }
    const Names names = namesOf(*states);
    for (int i = 0; i < 2; ++i) {
      if (names == sets_[i]) return i;
    }
    QStringList sizes;
    for (auto it = names.cbegin(); it != names.cend(); ++it)
      sizes << QStringLiteral("%1: %2").arg(it.key()).arg(it.value().size());
    *why = "the store holds neither set whole (" + sizes.join(", ") + ")";
    return -1;
  }

  QString childLog() const {
    QFile f(root_ + "/child.log");
    return f.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(f.readAll()) : QString();
  }

  QString root_;
  QString folder_;
  QString path_;
  const Names* sets_ = nullptr;
  std::mt19937 rng_;
  int watch_ = -1;
  pid_t child_ = -1;
  Clock::time_point started_;
};

int setting(const char* name, int fallback) {
  return qEnvironmentVariableIsSet(name) ? qEnvironmentVariableIntValue(name) : fallback;
}

TEST(StoreKill, EveryKillLeavesOneWholeSetAndNoLeftoverAccumulates) {
  const int kills = setting("STORE_KILLS", 1000);
  const int lanes = std::max(1, setting("STORE_KILL_LANES", 4));
  const unsigned seed = qEnvironmentVariableIsSet("STORE_KILL_SEED")
                            ? static_cast<unsigned>(qEnvironmentVariableIntValue("STORE_KILL_SEED"))
                            : std::random_device{}();
  QTemporaryDir root;
  ASSERT_TRUE(root.isValid());
  const Names sets[2] = {namesOf(makeSet('A')), namesOf(makeSet('B'))};
  std::vector<std::unique_ptr<Lane>> lane;
  for (int i = 0; i < lanes; ++i) {
    lane.push_back(std::make_unique<Lane>(root.filePath(QString::number(i)), seed + i));
    const QString error = lane.back()->prepare(sets);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
  }
  std::vector<QString> failures(lane.size());
  auto inParallel = [&](auto job) {
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < lane.size(); ++i)
      threads.emplace_back([&, i] { failures[i] = job(i); });
    for (std::thread& t : threads) t.join();
    for (const QString& f : failures) ASSERT_TRUE(f.isEmpty()) << f.toStdString();
  };
  ASSERT_NO_FATAL_FAILURE(inParallel([&](std::size_t i) { return lane[i]->calibrate(); }));
  const Lane& first = *lane.front();
  std::printf(
      "seed %u, %d lanes; a start writes its first temporary file after %lld ms, renames "
      "it %lld us later and ends its first save of the loop at %lld ms\n",
      seed, lanes, static_cast<long long>(first.firstWrite_.count() / 1000),
      static_cast<long long>(first.write_.count()),
      static_cast<long long>(first.life_.count() / 1000));

  const auto begin = Clock::now();
  ASSERT_NO_FATAL_FAILURE(inParallel([&](std::size_t i) {
    return lane[i]->run(kills / lanes + (static_cast<int>(i) < kills % lanes ? 1 : 0));
  }));
  const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();

  int done = 0, inWrite = 0, withLeftover = 0, a = 0, b = 0;
  for (const auto& l : lane) {
    done += l->done;
    inWrite += l->inWrite;
    withLeftover += l->withLeftover;
    a += l->seen[0];
    b += l->seen[1];
  }
  EXPECT_EQ(done, kills);
  std::printf(
      "%d kills (%d inside a write, %d at any moment) in %.1f s, %.1f ms per cycle "
      "(start, kill, load) in each lane: the store held set A %d times and set B %d "
      "times, whole; %d kills left a temporary file, each removed by the next start\n",
      done, inWrite, done - inWrite, seconds, seconds * 1000 * lanes / std::max(done, 1), a, b,
      withLeftover);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--save-loop") return saveLoop();
  if (argc == 2 && std::string(argv[1]) == "--start-once") return startOnce();
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
