#include "core/StoreWriter.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <future>

#include "core/Model.h"
#include "core/WindowState.h"

namespace {

StoreSnapshot named(const QString& name) {
  WindowStateRecord record;
  record.fields.isGlobal = true;
  record.fields.windowStateName = name;
  record.keyEvent = WindowStateRecord::KeyEvent{18, 0x80000, -3};
  return {{QStringLiteral("globals"), {record}}};
}

QString storedName(const QString& path) {
  QString error;
  const auto states = Model::readStoreFile(path, &error);
  if (!states || !states->value("globals") || states->value("globals")->empty()) return {};
  return states->value("globals")->front()->windowStateName();
}

// Snapshots queued while a write runs are folded into one: the newest.
TEST(StoreWriter, QueuedSnapshotsCoalesceIntoTheNewest) {
  QTemporaryDir dir;
  const QString path = dir.filePath("keyEvents.data");
  std::promise<void> entered;
  std::promise<void> release;
  std::shared_future<void> gate = release.get_future().share();
  std::atomic<int> writes{0};
  StoreWriter writer([&] {
    if (writes++ == 0) {
      entered.set_value();
      gate.wait();
    }
  });
  writer.enqueue(path, named("first"));
  entered.get_future().wait();  // the first write is done, the worker held
  for (int i = 1; i <= 100; ++i) writer.enqueue(path, named(QString::number(i)));
  release.set_value();
  writer.flush();
  EXPECT_EQ(writes.load(), 2);
  EXPECT_EQ(storedName(path), "100");
  const auto reports = writer.takeReports();
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports.back().kind, StoreWriter::Report::Kind::Written);
  EXPECT_TRUE(writer.takeReports().empty());  // taken once
}

// A path under a regular file cannot be written, whoever runs the test.
TEST(StoreWriter, AFailedWriteIsKeptAsTheOutcome) {
  QTemporaryDir dir;
  const QString blocker = dir.filePath("not-a-folder");
  {
    QFile f(blocker);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  const QString path = blocker + "/keyEvents.data";
  QString error;
  EXPECT_FALSE(StoreWriter::writeFile(path, "bytes", &error));
  EXPECT_FALSE(error.isEmpty());

  std::atomic<int> written{0};
  StoreWriter writer([&] { ++written; });
  writer.enqueue(path, named("lost"));
  writer.flush();
  EXPECT_EQ(written.load(), 1);
  const auto reports = writer.takeReports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].kind, StoreWriter::Report::Kind::Failed);
  EXPECT_EQ(reports[0].path, path);
  EXPECT_FALSE(reports[0].error.isEmpty());
}

// The writer archives records, not the live states: a record makes a state with every
// archived field and the shortcut's numbers, and a state gives back the same record.
TEST(StoreWriter, RecordsCarryEveryArchivedField) {
  WindowStateRecord record;
  record.fields = WindowStateFields{true,
                                    true,
                                    "org.example.Editor",
                                    "Editor",
                                    Rect(-1920, 23.5, 960.25, 1057),
                                    Rect(-1920, 0, 1920, 1080),
                                    "Left",
                                    true,
                                    true,
                                    Size{0.65, 1.0 / 3}};
  record.keyEvent = WindowStateRecord::KeyEvent{123, 0x120000, -7};
  const auto state = WindowState::windowStateWithRecord(record);
  EXPECT_EQ(state->record(), record);
  QTemporaryDir dir;
  const QString path = dir.filePath("keyEvents.data");
  ASSERT_TRUE(StoreWriter::writeFile(
      path, StoreWriter::fileContents(StoreWriter::archiveRoot({{"globals", {record}}}))));
  QString error;
  const auto states = Model::readStoreFile(path, &error);
  ASSERT_TRUE(states) << error.toStdString();
  EXPECT_EQ(states->value("globals")->front()->record(), record);
}

void touch(const QString& path) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("partial");
}

// A link to the store is followed, not replaced, and the file keeps its permissions; no
// temporary file stays behind.
TEST(StoreWriter, AWriteFollowsALinkAndKeepsThePermissions) {
  QTemporaryDir dir;
  ASSERT_TRUE(QDir(dir.path()).mkdir("elsewhere"));
  const QString real = dir.filePath("elsewhere/store");
  const QString link = dir.filePath("keyEvents.data");
  touch(real);
  ASSERT_EQ(::chmod(QFile::encodeName(real).constData(), 0640), 0);
  ASSERT_TRUE(QFile::link(real, link));
  ASSERT_TRUE(StoreWriter::writeFile(
      link, StoreWriter::fileContents(StoreWriter::archiveRoot(named("linked")))));
  EXPECT_TRUE(QFileInfo(link).isSymLink());
  EXPECT_EQ(storedName(link), "linked");
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(real).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(QDir(dir.filePath("elsewhere")).entryList(QDir::Files), QStringList{"store"});
}

// A temporary file nobody holds is a dead writer's and goes; one a live writer holds (an
// open, locked file) stays, and so does everything else in the folder.
TEST(StoreWriter, LeftoversOfDeadWritersGoLiveWritersStay) {
  QTemporaryDir dir;
  const QString path = dir.filePath("keyEvents.data");
  for (const char* name :
       {"keyEvents.data", "keyEvents.data.saving-dead0001", "keyEvents.data.saving-dead0002",
        "keyEvents.data.saving-live0001", "keyEvents.data.damaged-20260101T000000Z",
        "other.saving-dead0003", "KeyEvents.data.saving-dead0004"})
    touch(dir.filePath(name));
  const int live = ::open(QFile::encodeName(dir.filePath("keyEvents.data.saving-live0001")),
                          O_RDONLY | O_CLOEXEC);
  ASSERT_GE(live, 0);
  ASSERT_EQ(::flock(live, LOCK_EX | LOCK_NB), 0);
  EXPECT_EQ(StoreWriter::removeLeftovers(path), 2);
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files, QDir::Name),
            (QStringList{"KeyEvents.data.saving-dead0004", "keyEvents.data",
                         "keyEvents.data.damaged-20260101T000000Z",
                         "keyEvents.data.saving-live0001", "other.saving-dead0003"}));
  ::close(live);
  EXPECT_EQ(StoreWriter::removeLeftovers(path), 1);
}

QByteArray bytesOf(const QString& name) {
  return StoreWriter::fileContents(StoreWriter::archiveRoot(named(name)));
}

// Once told which version of the file the store holds, the writer replaces no other: a
// version another program put there is read and reported instead, and a write queued
// before the store took that in is dropped, since it lacks the other program's states.
TEST(StoreWriter, AWriteNeverReplacesAVersionTheStoreHasNotRead) {
  QTemporaryDir dir;
  const QString path = dir.filePath("keyEvents.data");
  ASSERT_TRUE(StoreWriter::writeFile(path, bytesOf("ours")));
  StoreWriter writer;
  writer.adopt(path, StoreFile::identityOf(path));
  ASSERT_TRUE(StoreWriter::writeFile(path, bytesOf("theirs")));  // another program's
  writer.enqueue(path, named("mine"), 1);
  writer.flush();
  auto reports = writer.takeReports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].kind, StoreWriter::Report::Kind::Changed);
  EXPECT_TRUE(reports[0].byWrite);
  EXPECT_EQ(reports[0].identity, StoreFile::identityOf(path));
  ASSERT_TRUE(reports[0].states);
  EXPECT_EQ(reports[0].states->value("globals")->front()->windowStateName(), "theirs");
  EXPECT_EQ(storedName(path), "theirs");

  writer.enqueue(path, named("made before the join"), 2);
  writer.flush();
  EXPECT_TRUE(writer.takeReports().empty());
  EXPECT_EQ(storedName(path), "theirs");

  writer.adopt(path, reports[0].identity);
  writer.enqueue(path, named("joined"), 3);
  writer.check(path);  // its own write is no change
  writer.flush();
  reports = writer.takeReports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].kind, StoreWriter::Report::Kind::Written);
  EXPECT_EQ(reports[0].change, 3u);
  EXPECT_EQ(reports[0].identity, StoreFile::identityOf(path));
  EXPECT_EQ(storedName(path), "joined");
}

// The last look is just before the rename: refused there, the file stays and the
// temporary file goes.
TEST(StoreWriter, AReplacementRefusedAtTheRenameLeavesTheFile) {
  QTemporaryDir dir;
  const QString path = dir.filePath("keyEvents.data");
  ASSERT_TRUE(StoreWriter::writeFile(path, bytesOf("theirs")));
  QString error;
  bool refused = false;
  EXPECT_FALSE(StoreWriter::writeFile(
      path, bytesOf("ours"), &error, [] { return false; }, nullptr, &refused));
  EXPECT_TRUE(refused);
  EXPECT_EQ(storedName(path), "theirs");
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"keyEvents.data"});
}

}  // namespace
