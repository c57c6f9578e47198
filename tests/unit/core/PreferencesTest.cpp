#include "core/Preferences.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <functional>
#include <memory>

#include "platform/sim/SimDesktop.h"
#include "support/FullDisk.h"

namespace {

using platform::LogLevel;
using platform::sim::SimDesktop;

void writeFile(const QString& path, const QByteArray& content) {
  ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  ASSERT_EQ(file.write(content), content.size());
}

// Each way a write fails, for root too; afterwards the values read are the file's, and the
// failure is in the log, in lastSaveError() and signalled, once per failed write.
TEST(Preferences, AFailedWriteIsReportedAndReadsGiveWhatTheFileHolds) {
  struct Case {
    const char* name;
    // Sets the failure up; the file holds "Kept=old" unless `nothingStored`.
    std::function<std::unique_ptr<FullDisk>(const QString& path)> prepare;
    bool nothingStored;
    const char* why;
  };
  const Case cases[] = {
      {"the folder is a file",
       [](const QString& path) {
         QDir(QFileInfo(path).path()).removeRecursively();
         writeFile(QFileInfo(path).path(), "not a folder");
         return nullptr;
       },
       true, "is not a folder"},
      {"the file is a folder",
       [](const QString& path) {
         QFile::remove(path);
         EXPECT_TRUE(QDir().mkpath(path));
         return nullptr;
       },
       true, "it is a folder"},
      // The file is there and read: the toolkit's cache of it must not keep the new values.
      {"the disk is full", [](const QString&) { return std::make_unique<FullDisk>(); }, false,
       "it cannot be written"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimDesktop desk;
    Preferences preferences;
    const QString path = Preferences::path();
    writeFile(path, "[General]\nKept=old\nPadding=" + QByteArray(64, 'x') + "\n");
    ASSERT_EQ(preferences.value("Kept"), "old");
    QSignalSpy failed(&preferences, &Preferences::saveFailed);
    QSignalSpy cleared(&preferences, &Preferences::saveErrorCleared);
    {
      const std::unique_ptr<FullDisk> full = c.prepare(path);
      EXPECT_FALSE(preferences.write({{"Kept", "new"}, {"Added", true}}));
      if (!c.nothingStored) {
        EXPECT_FALSE(preferences.setValue("Kept", QVariant()));
      }
      EXPECT_FALSE(preferences.setValue("Other", 1));
      // What the file holds already needs no write.
      EXPECT_TRUE(preferences.setValue("Added", QVariant()));
    }
    const QVariant kept = c.nothingStored ? QVariant() : QVariant("old");
    EXPECT_EQ(preferences.value("Kept"), kept);
    EXPECT_FALSE(preferences.contains("Added"));
    EXPECT_FALSE(preferences.contains("Other"));
    EXPECT_TRUE(preferences.lastSaveError().startsWith("The preferences could not be saved to " +
                                                       path + " ("))
        << preferences.lastSaveError().toStdString();
    EXPECT_TRUE(preferences.lastSaveError().contains(c.why))
        << preferences.lastSaveError().toStdString();
    const int failures = c.nothingStored ? 2 : 3;
    ASSERT_EQ(failed.count(), failures);
    EXPECT_EQ(failed.at(0).at(0).toString(), preferences.lastSaveError());
    EXPECT_EQ(desk.simLog().lines(LogLevel::Error),
              QStringList(failures, preferences.lastSaveError()));

    // Writable again: the next write lands and clears the error.
    if (QFileInfo(QFileInfo(path).path()).isFile()) QFile::remove(QFileInfo(path).path());
    if (QFileInfo(path).isDir()) QDir(path).removeRecursively();
    EXPECT_TRUE(preferences.setValue("Added", true));
    EXPECT_TRUE(preferences.lastSaveError().isEmpty());
    EXPECT_EQ(cleared.count(), 1);
    EXPECT_EQ(Preferences().value("Added").toBool(), true);
  }
}

}  // namespace
