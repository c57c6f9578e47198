#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <cstdio>
#include <memory>

#include "ControllerDesktop.h"
#include "SmallTmpfs.h"
#include "app/ApplyWindowStateCommand.h"
#include "core/Model.h"
#include "core/WindowState.h"
#include "support/FullDisk.h"

// The running application's data folder on a file system that really fills (a small tmpfs;
// without the right to mount one, the process's file-size limit stands in for it).
namespace {

using platform::LogLevel;

QByteArray readBytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class StoreFullDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!tmpfs_->mounted()) {
      std::printf("No tmpfs of its own (%s): the file-size limit stands in for a full disk\n",
                  qPrintable(tmpfs_->why()));
      return;
    }
    app_->desk().simFolders().setRoot(tmpfs_->path());
    app_->sim.restart();
  }

  // The tmpfs comes first: the store's writer thread, made later, shares its namespace.
  std::unique_ptr<SmallTmpfs> tmpfs_ = std::make_unique<SmallTmpfs>(1024 * 1024);
  std::unique_ptr<ControllerDesktop> app_ = std::make_unique<ControllerDesktop>();
};

TEST_F(StoreFullDisk, AFullDiskKeepsTheFileTellsTheUserAndTheSaveAfterSpaceReturnsWrites) {
  ControllerDesktop& app = *app_;
  app.desk().simDisplays().attach(1, Rect(0, 0, 1440, 900));
  const auto window = app.ax().addWindow(ControllerDesktop::kEditorPid, Rect(100, 100, 800, 600));
  app.ax().activate(ControllerDesktop::kEditorPid, false);
  app.sim.launch();
  Model& model = app.sim.model();
  // A store of some size, so that a write on the nearly full disk gets part way.
  for (int i = 0; i < 400; ++i) {
    auto s = WindowState::windowStateIsDefault(false, true);
    s->setWindowStateName(QStringLiteral("Kept %1").arg(i));
    ASSERT_TRUE(model.addWindowState(s));
  }
  model.save();
  model.flush();
  const QString path = Model::storeFilePath();
  const QByteArray before = readBytes(path);
  ASSERT_GT(before.size(), 16 * 1024);
  app.desk().simLog().clear();
  QSignalSpy failed(&model, &Model::saveFailed);
  QSignalSpy cleared(&model, &Model::saveErrorCleared);

  const bool real = tmpfs_->mounted();
  std::unique_ptr<FullDisk> limit;
  qint64 freeBefore = 0;
  if (real) {
    ASSERT_TRUE(tmpfs_->fill(before.size() / 2));
    freeBefore = tmpfs_->freeBytes();
    ASSERT_LT(freeBefore, before.size());
  } else {
    limit = std::make_unique<FullDisk>();
  }
  model.setWindowStateName(model.defaultWindowStates()->front(), QStringLiteral("Renamed"));
  model.save();
  ASSERT_TRUE(failed.wait(10000));
  limit.reset();

  // The failure reaches the log and the tray, naming the file and the reason.
  ASSERT_EQ(failed.size(), 1);
  const QString error = failed.at(0).at(0).toString();
  EXPECT_TRUE(error.contains(path)) << error.toStdString();
  if (real) {
    EXPECT_TRUE(error.contains("No space left on device")) << error.toStdString();
  }
  EXPECT_EQ(app.desk().simLog().lines(LogLevel::Error), QStringList{error});
  ASSERT_FALSE(app.desk().simNotifications().messages().isEmpty());
  EXPECT_EQ(app.desk().simNotifications().messages().back(), "Paneward: " + error);
  // The previous file is whole; the partial temporary file is gone with its space.
  EXPECT_EQ(readBytes(path), before);
  EXPECT_EQ(QDir(QFileInfo(path).path()).entryList(QDir::Files | QDir::Hidden),
            QStringList{"keyEvents.data"});
  if (real) {
    EXPECT_EQ(tmpfs_->freeBytes(), freeBefore);
  }

  // The application goes on: the change is kept in memory, and a state still applies.
  EXPECT_EQ(model.defaultWindowStates()->front()->windowStateName(), "Renamed");
  EXPECT_TRUE(ApplyWindowStateCommand(app.sim.controller())
                  .performDefaultImplementation({{"WindowStateName", "Centered Small"}}));
  EXPECT_NE(app.ax().window(window)->frame, Rect(100, 100, 800, 600));

  // Space returns: the next save writes the change and clears the error.
  if (real) {
    ASSERT_TRUE(tmpfs_->makeRoom());
  }
  model.save();
  ASSERT_TRUE(cleared.wait(10000));
  EXPECT_TRUE(model.lastSaveError().isEmpty());
  EXPECT_EQ(failed.size(), 1);
  QString readError;
  const auto stored = Model::readStoreFile(path, &readError);
  ASSERT_TRUE(stored) << readError.toStdString();
  EXPECT_EQ(stored->value("defaults")->front()->windowStateName(), "Renamed");
  EXPECT_EQ(stored->value("globals")->size(), 400u);
}

}  // namespace
