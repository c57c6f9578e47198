#include <gtest/gtest.h>
#include <stdio.h>

#include <QDir>
#include <QFile>

#include "E2eDesktop.h"
#include "PanewardFixture.h"
#include "StoredState.h"
#include "core/Model.h"
#include "core/StoreWriter.h"
#include "core/WindowState.h"
#include "core/WindowStateRecord.h"

// The real binary while another program replaces its store file, as a restore from a
// backup or a sync tool does (a copy beside it renamed over it): the new file's states and
// shortcuts are in use without a restart, and the file is neither overwritten then nor at
// the end.
namespace {

using namespace std::chrono_literals;

const Rect kLeft(0, 0, 1440, 900);
const Rect kPlaced(200, 150, 700, 500);
constexpr std::uint64_t kKeyK = 40;
constexpr std::uint64_t kControlOption = 0x40000 | 0x80000;
constexpr int kReplacing = 20;

QByteArray readBytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The defaults and `count` global states named with `prefix`; the first has Ctrl+Alt+K
// when `withShortcut`, and places a window at kPlaced on the left monitor.
QByteArray storeFile(const QString& prefix, int count, bool withShortcut) {
  auto globals = std::make_shared<WindowStateList>();
  for (int i = 0; i < count; ++i) {
    WindowStateRecord record;
    record.fields.isGlobal = true;
    record.fields.windowStateName = prefix + QString::number(i);
    record.fields.originalWindowRect = i == 0 ? kPlaced : Rect(i, i, 400, 300);
    record.fields.originalQuartzDisplayBounds = kLeft;
    if (i == 0 && withShortcut)
      record.keyEvent = WindowStateRecord::KeyEvent{kKeyK, kControlOption, 0};
    globals->push_back(WindowState::windowStateWithRecord(record));
  }
  return StoreWriter::fileContents(Model::archiveSnapshot(
      {{Model::kDefaults, Model::makeDefaultWindowStates()}, {Model::kGlobals, globals}}));
}

class StoreReplaced : public PanewardFixture {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(startDesktop(false));
    ASSERT_TRUE(startFocusedTestWindow(QStringLiteral("400x300+100+100")));
    ASSERT_TRUE(QDir().mkpath(folder()));
    QFile f(storePath());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(storeFile(QStringLiteral("Before "), 2, false));
    f.close();
    ASSERT_NO_FATAL_FAILURE(startPaneward());
  }
  QString folder() const { return desktop.home() + QStringLiteral("/.local/share/Paneward"); }
  QString storePath() const { return folder() + QStringLiteral("/keyEvents.data"); }
};

TEST_F(StoreReplaced, TheNewFilesStatesAndShortcutsAreUsedAndTheFileIsKept) {
  const QByteArray replacement = storeFile(QStringLiteral("Restored "), kReplacing, true);
  const QString staged = folder() + QStringLiteral("/x");
  {
    QFile f(staged);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(replacement), replacement.size());
  }
  ASSERT_EQ(
      ::rename(QFile::encodeName(staged).constData(), QFile::encodeName(storePath()).constData()),
      0);

  // The shortcut only the new file has works once the application has read it.
  EXPECT_TRUE(waitUntil(
      [&] {
        pressKeys(desktop, {QStringLiteral("ctrl+alt+k")});
        return waitUntil([&] { return near(frame(), kPlaced); }, 500ms);
      },
      10000ms))
      << frame() << ", wanted " << kPlaced;

  // Ended: nothing changed in the session, so the other program's file stays as it is.
  paneward.terminate();
  ASSERT_TRUE(paneward.waitForFinished(10000));
  EXPECT_EQ(paneward.exitCode(), 0);
  EXPECT_EQ(readBytes(storePath()), replacement);
  EXPECT_EQ(StoredState::customStatesIn(storePath()).size(), std::size_t{kReplacing});
  const QByteArray err = paneward.readAllStandardError();
  EXPECT_FALSE(err.contains("could not")) << err.toStdString();
}

}  // namespace
