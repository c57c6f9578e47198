/*
 * Checks, on a simulated desktop, where the application's support folder is made and what is
 * logged when it cannot be had. Each test builds its SimDesktop before the first call, because the
 * expected paths start at that desktop's root and the log read back is its own.
 */
#include "system/SupportDirectory.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "platform/sim/SimDesktop.h"

namespace {

using platform::sim::SimDesktop;

TEST(SupportDirectory, CreatesTheFolderOnceAndReturnsItAgain) {
  SimDesktop desk;
  const auto first = SupportDirectory::applicationSupportDirectoryURLWithDirName("Paneward");
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, desk.root() + "/data/Paneward");
  EXPECT_TRUE(QFileInfo(*first).isDir());
  EXPECT_EQ(SupportDirectory::applicationSupportDirectoryURLWithDirName("Paneward"), first);
  EXPECT_TRUE(desk.simLog().lines().isEmpty());
  // A name is one path component, whatever it holds.
  EXPECT_EQ(SupportDirectory::applicationSupportDirectoryURLWithDirName("../x/y"),
            desk.root() + "/data/.._x_y");
}

TEST(SupportDirectory, LogsEachFailureWithItsMessage) {
  SimDesktop desk;
  desk.simFolders().setFailure("no home");
  EXPECT_FALSE(SupportDirectory::applicationSupportDirectoryURLWithBundleId());
  // Reset so that the next call gets past finding the folder and fails on creating it instead,
  // which log[1] tells by its prefix.
  desk.simFolders().setFailure({});
  // A file where the folder should be.
  QFile blocker(desk.root() + "/data/Blocked");
  // The parent comes first, since opening a file for writing does not create missing directories.
  ASSERT_TRUE(QDir().mkpath(desk.root() + "/data") && blocker.open(QIODevice::WriteOnly));
  EXPECT_FALSE(SupportDirectory::applicationSupportDirectoryURLWithDirName("Blocked"));
  const QStringList log = desk.simLog().lines();
  ASSERT_EQ(log.size(), 2);
  EXPECT_EQ(log[0], "Error getting application support directory: no home");
  EXPECT_TRUE(log[1].startsWith("Error creating application support directory: "));
}

}  // namespace
