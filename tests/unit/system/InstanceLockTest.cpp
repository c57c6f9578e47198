#include "system/InstanceLock.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <optional>

#include "platform/sim/SimDesktop.h"

namespace {

using platform::sim::SimDesktop;
using Result = InstanceLock::Result;

// Sets XDG_RUNTIME_DIR (or unsets it, given none) for one test.
class RuntimeDir {
 public:
  explicit RuntimeDir(const std::optional<QString>& value)
      : had_(qEnvironmentVariableIsSet("XDG_RUNTIME_DIR")), old_(qgetenv("XDG_RUNTIME_DIR")) {
    if (value)
      qputenv("XDG_RUNTIME_DIR", value->toLocal8Bit());
    else
      qunsetenv("XDG_RUNTIME_DIR");
  }
  ~RuntimeDir() {
    if (had_)
      qputenv("XDG_RUNTIME_DIR", old_);
    else
      qunsetenv("XDG_RUNTIME_DIR");
  }

 private:
  bool had_;
  QByteArray old_;
};

QByteArray contentOf(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(InstanceLock, OneHolderAtATimeAndAStaleFileDoesNotBlock) {
  QTemporaryDir dir;
  const QString path = dir.filePath(InstanceLock::kFileName);
  // What a killed holder leaves behind: the file, with its id, and no lock.
  QFile stale(path);
  ASSERT_TRUE(stale.open(QIODevice::WriteOnly) && stale.write("999999\nmore\n") > 0);
  stale.close();

  InstanceLock first;
  EXPECT_EQ(first.acquire({path}), Result::Acquired);
  EXPECT_TRUE(first.isHeld());
  EXPECT_EQ(first.path(), path);
  EXPECT_EQ(contentOf(path), QByteArray::number(QCoreApplication::applicationPid()) + "\n");

  // flock() locks belong to the open file, so a second one in this process is refused as
  // another process would be.
  InstanceLock second;
  EXPECT_EQ(second.acquire({path}), Result::HeldByAnother);
  EXPECT_FALSE(second.isHeld());
  first.release();
  EXPECT_EQ(second.acquire({path}), Result::Acquired);
  EXPECT_TRUE(QFileInfo::exists(path));
}

// A program started while the lock is held (a browser opened from the menu) must not keep
// it after Paneward is gone.
TEST(InstanceLock, AChildProcessDoesNotInheritTheLock) {
  QTemporaryDir dir;
  const QString path = dir.filePath(InstanceLock::kFileName);
  QProcess child;
  {
    InstanceLock held;
    ASSERT_EQ(held.acquire({path}), Result::Acquired);
    // A new file is the owner's only.
    EXPECT_EQ(QFileInfo(path).permissions() &
                  ~(QFile::ReadUser | QFile::WriteUser | QFile::ReadOwner | QFile::WriteOwner),
              0);
    child.start(QStringLiteral("sleep"), {QStringLiteral("30")});
    ASSERT_TRUE(child.waitForStarted());
  }
  InstanceLock next;
  EXPECT_EQ(next.acquire({path}), Result::Acquired);
  child.kill();
  child.waitForFinished();
}

TEST(InstanceLock, AnUnusablePlaceGivesWayToTheNextAndAllUnusableIsUnavailable) {
  QTemporaryDir dir;
  const QString missing = dir.filePath("missing/paneward.lock");
  const QString good = dir.filePath(InstanceLock::kFileName);
  InstanceLock lock;
  EXPECT_EQ(lock.acquire({missing, good}), Result::Acquired);
  EXPECT_EQ(lock.path(), good);

  // Another holder of a later place is found as well.
  InstanceLock other;
  EXPECT_EQ(other.acquire({missing, good}), Result::HeldByAnother);

  EXPECT_EQ(other.acquire({missing}), Result::Unavailable);
  EXPECT_TRUE(other.error().startsWith("cannot open " + missing)) << other.error().toStdString();
}

// The runtime folder when it is a usable absolute path, else beside the store.
TEST(InstanceLock, TheFileLiesInTheRuntimeFolderElseBesideTheStore) {
  SimDesktop desk;
  QTemporaryDir runtime;
  const QString besideStore = desk.root() + "/data/Paneward/paneward.lock";
  const QString notAFolder = runtime.filePath("file");
  QFile(notAFolder).open(QIODevice::WriteOnly);
  const struct {
    std::optional<QString> variable;
    QString expected;
  } cases[] = {
      {runtime.path(), runtime.filePath("paneward.lock")},
      {runtime.path() + "/", runtime.filePath("paneward.lock")},
      {std::nullopt, besideStore},
      {QString(), besideStore},
      {QStringLiteral("relative/run"), besideStore},
      {runtime.filePath("gone"), besideStore},
      {notAFolder, besideStore},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.variable.value_or("(unset)").toStdString());
    RuntimeDir env(c.variable);
    InstanceLock lock;
    ASSERT_EQ(lock.acquire(), Result::Acquired) << lock.error().toStdString();
    EXPECT_EQ(lock.path(), c.expected);
  }

  // A runtime folder whose file cannot be made: beside the store.
  {
    QTemporaryDir blocked;
    ASSERT_TRUE(QDir().mkdir(blocked.filePath(InstanceLock::kFileName)));
    RuntimeDir env(blocked.path());
    InstanceLock lock;
    EXPECT_EQ(lock.acquire(), Result::Acquired);
    EXPECT_EQ(lock.path(), besideStore);
  }

  // Neither place: unavailable, saying why.
  RuntimeDir env(std::nullopt);
  desk.simFolders().setFailure("no home");
  InstanceLock lock;
  EXPECT_EQ(lock.acquire(), Result::Unavailable);
  EXPECT_FALSE(lock.error().isEmpty());
}

}  // namespace
