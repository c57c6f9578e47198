#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <cmath>
#include <memory>
#include <vector>

#include "E2eDesktop.h"
#include "PanewardFixture.h"
#include "SmallTmpfs.h"
#include "StandInNotificationService.h"
#include "StoredState.h"
#include "core/Model.h"
#include "core/StoreWriter.h"
#include "core/WindowState.h"
#include "core/WindowStateRecord.h"
#include "platform/x11/X11Windows.h"

// The real binary with its data folder on a small tmpfs that really fills. A save made
// through the tray menu's popover while the disk is full keeps the previous file, says why
// on standard error and in a desktop notification, and the application goes on; the save
// after space returns writes the new state. The session bus has a status notifier watcher,
// so that the tray icon goes over D-Bus, and a notification service played by the test,
// which reads the notice as a desktop would show it.
namespace {

using namespace std::chrono_literals;

const Rect kLeft(0, 0, 1440, 900);
const QString kNotes = QStringLiteral("org.example.Notes");
// States already in the file: enough for a file that a nearly full disk takes part of.
constexpr int kKept = 400;

QByteArray readBytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The space the files under `root` take on their file system, in whole blocks.
qint64 spaceHeldByFiles(const QString& root) {
  qint64 held = 0;
  QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    struct stat st {};
    if (::lstat(QFile::encodeName(it.next()).constData(), &st) == 0)
      held += static_cast<qint64>(st.st_blocks) * 512;
  }
  return held;
}

// The file's inode number; 0 when there is no file.
ino_t inodeOf(const QString& path) {
  struct stat st {};
  return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

// The frame as the manager leaves an xterm: the position to the pixel, the size within one
// character cell below the one asked for.
bool nearInCells(const Rect& actual, const Rect& wanted) {
  const auto size = [](double got, double want) { return got <= want + 1 && got > want - 24; };
  return std::abs(actual.x() - wanted.x()) <= 1 && std::abs(actual.y() - wanted.y()) <= 1 &&
         size(actual.width(), wanted.width()) && size(actual.height(), wanted.height());
}

class StoreFullDisk : public PanewardFixture {
 protected:
  void SetUp() override {
    if (!tmpfs.mounted()) {
      GTEST_SKIP() << "no tmpfs of its own for the data folder (" << tmpfs.why().toStdString()
                   << "): mounting one needs CAP_SYS_ADMIN";
    }
    ASSERT_NO_FATAL_FAILURE(startDesktop(false));
    ASSERT_TRUE(startFocusedXterm(QStringLiteral("80x24+150+120")))
        << "xterm never showed or never became the focused window";
    ASSERT_NO_FATAL_FAILURE(writeStore());
    const ino_t written = inodeOf(storePath());

    bus = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(
        desktop.sessionBusAddress(), QStringLiteral("e2e-notification-service")));
    ASSERT_TRUE(bus->isConnected()) << bus->lastError().message().toStdString();
    ASSERT_TRUE(notifications.serveOn(*bus)) << bus->lastError().message().toStdString();
    // With a watcher on the bus the toolkit shows the tray icon, and its messages, over D-Bus.
    QProcess* watcher =
        desktop.startClient(QStringLiteral(PANEWARD_STATUS_NOTIFIER_WATCHER), QStringList());
    ASSERT_TRUE(watcher->waitForReadyRead(10000));
    ASSERT_EQ(watcher->readLine().trimmed(), QByteArray("ready"));

    QProcessEnvironment env;
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), tmpfs.path());
    ASSERT_NO_FATAL_FAILURE(startPaneward(env));
    // The item registers itself as SERVICE/PATH.
    QString registered;
    ASSERT_TRUE(waitUntil(
        [&] {
          const QStringList items = property(QStringLiteral("org.kde.StatusNotifierWatcher"),
                                             QStringLiteral("/StatusNotifierWatcher"),
                                             QStringLiteral("org.kde.StatusNotifierWatcher"),
                                             QStringLiteral("RegisteredStatusNotifierItems"))
                                        .toStringList();
          registered = items.isEmpty() ? QString() : items.front();
          return registered.indexOf(QLatin1Char('/')) > 0;
        },
        15000ms))
        << "no status notifier item registered";
    itemService = registered.left(registered.indexOf(QLatin1Char('/')));
    itemPath = registered.mid(registered.indexOf(QLatin1Char('/')));
    // A file already in the current format is not rewritten at start: no write of the start
    // is under way when the disk fills.
    EXPECT_EQ(inodeOf(storePath()), written);
  }
  void TearDown() override {
    // Ended while its data folder is still mounted: its last write goes there.
    if (paneward.state() != QProcess::NotRunning) {
      paneward.terminate();
      EXPECT_TRUE(paneward.waitForFinished(10000));
      EXPECT_EQ(paneward.exitStatus(), QProcess::NormalExit);
      EXPECT_EQ(paneward.exitCode(), 0);
    }
    if (bus) {
      notifications.stop();
      QDBusConnection::disconnectFromBus(bus->name());
    }
  }

  QString folder() const { return tmpfs.path() + QStringLiteral("/Paneward"); }
  QString storePath() const { return folder() + QStringLiteral("/keyEvents.data"); }

  // The four defaults and kKept states of an application that is not running.
  void writeStore() {
    WindowStateDictionary lists;
    lists.insert(Model::kDefaults, Model::makeDefaultWindowStates());
    auto notes = std::make_shared<WindowStateList>();
    for (int i = 0; i < kKept; ++i) {
      WindowStateRecord record;
      record.fields.appBundleId = kNotes;
      record.fields.appName = QStringLiteral("Notes");
      record.fields.windowStateName = QStringLiteral("Kept %1").arg(i);
      record.fields.originalWindowRect = Rect(i, i % 300, 400 + i, 300 + i % 500);
      record.fields.originalQuartzDisplayBounds = kLeft;
      notes->push_back(WindowState::windowStateWithRecord(record));
    }
    lists.insert(kNotes, notes);
    QString error;
    ASSERT_TRUE(QDir().mkpath(folder()));
    ASSERT_TRUE(StoreWriter::writeFile(
        storePath(), StoreWriter::fileContents(Model::archiveSnapshot(lists)), &error))
        << error.toStdString();
  }

  QVariant property(const QString& service, const QString& path, const QString& interface,
                    const QString& name) {
    QDBusMessage message = QDBusMessage::createMethodCall(
        service, path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    message.setArguments({interface, name});
    const QDBusMessage reply = bus->call(message, QDBus::Block, 10000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
    return reply.arguments().front().value<QDBusVariant>().variant();
  }

  // The popover window with that title, once it shows and has the keyboard; empty after
  // the timeout.
  QString popover(const QString& title) {
    QString id;
    waitUntil(
        [&] {
          const QStringList found =
              desktop
                  .run(QStringLiteral("xdotool"),
                       {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                        QStringLiteral("--name"), QStringLiteral("^%1$").arg(title)})
                  .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
          id = found.isEmpty() ? QString() : found.front();
          return !id.isEmpty() && windows->activeWindow() == id.toUInt();
        },
        10000ms);
    return id.isEmpty() || windows->activeWindow() != id.toUInt() ? QString() : id;
  }

  // Saves the focused window's frame as `name`, as a user does: the host's activation (a
  // click on the icon) opens the menu, Down and Return choose "Save window position…", the
  // name is typed into the popover and Return saves.
  void saveThroughTheMenu(const QString& name) {
    const QStringList before = visibleWindows(desktop);
    QDBusMessage activate = QDBusMessage::createMethodCall(
        itemService, itemPath, QStringLiteral("org.kde.StatusNotifierItem"),
        QStringLiteral("Activate"));
    activate.setArguments({0, 0});
    const QDBusMessage reply = bus->call(activate, QDBus::Block, 10000);
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    ASSERT_FALSE(newVisibleWindow(desktop, before).isEmpty()) << "no menu opened";
    pressKeys(desktop, {QStringLiteral("Down"), QStringLiteral("Return")});
    const QString save = popover(QStringLiteral("Save window position"));
    ASSERT_FALSE(save.isEmpty()) << "the save popover never showed with the keyboard";
    pressKeys(desktop, {QStringLiteral("ctrl+a")});
    desktop.run(QStringLiteral("xdotool"),
                {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), name});
    pressKeys(desktop, {QStringLiteral("Return")});
    ASSERT_TRUE(waitUntil([&] { return !visibleWindows(desktop).contains(save); }, 10000ms))
        << "the save popover stayed open";
    ASSERT_TRUE(waitUntil([&] { return windows->activeWindow() == window; }, 10000ms))
        << "the xterm did not get the focus back";
  }

  // Mounted at construction, on the thread that starts the application later, which so
  // shares its mount namespace.
  SmallTmpfs tmpfs{1024 * 1024};
  StandInNotificationService notifications;
  std::unique_ptr<QDBusConnection> bus;
  QString itemService, itemPath;
};

TEST_F(StoreFullDisk, ASaveOnAFullDiskKeepsTheFileTellsTheUserAndTheSaveAfterSpaceReturnsWrites) {
  const Rect captured = frame();
  const QByteArray before = readBytes(storePath());
  ASSERT_GT(before.size(), 16 * 1024);
  // Room for part of the new file, not for all of it.
  ASSERT_TRUE(tmpfs.fill(before.size() / 2));
  const qint64 freeBefore = tmpfs.freeBytes();
  ASSERT_GT(freeBefore, 0);
  ASSERT_LT(freeBefore, before.size());
  const qint64 heldBefore = spaceHeldByFiles(tmpfs.path());

  ASSERT_NO_FATAL_FAILURE(saveThroughTheMenu(QStringLiteral("Saved on a full disk")));

  // The user is told, naming the file and the reason...
  ASSERT_TRUE(waitUntil([&] { return !notifications.notices.empty(); }, 15000ms))
      << "no notification";
  const StandInNotificationService::Notice notice = notifications.notices.front();
  EXPECT_EQ(notice.summary, QStringLiteral("Paneward"));
  EXPECT_TRUE(notice.body.contains(storePath())) << notice.body.toStdString();
  EXPECT_TRUE(notice.body.contains(QStringLiteral("No space left on device")))
      << notice.body.toStdString();
  // ...and the log has the same line.
  QByteArray err;
  EXPECT_TRUE(waitUntil([&] {
    err += paneward.readAllStandardError();
    return err.contains("paneward: " + notice.body.toUtf8() + "\n");
  })) << err.toStdString();
  // The previous file is whole; the partial temporary file is gone, and its space with it:
  // the files there hold all the space that is not free.
  EXPECT_EQ(readBytes(storePath()), before);
  EXPECT_EQ(QDir(folder()).entryList(QDir::Files | QDir::Hidden | QDir::System),
            QStringList{QStringLiteral("keyEvents.data")});
  EXPECT_EQ(tmpfs.freeBytes() + spaceHeldByFiles(tmpfs.path()), freeBefore + heldBefore);

  // The application goes on: a hot key still sizes the window.
  ASSERT_EQ(paneward.state(), QProcess::Running) << err.toStdString();
  const Rect small = centred(kLeft, 0.65);
  EXPECT_TRUE(
      pressAndWait(QStringLiteral("alt+4"), [&](const Rect& f) { return nearInCells(f, small); }))
      << frame() << ", wanted " << small;

  // Space returns: the next save writes the state kept in memory and the new one beside
  // those that were there.
  ASSERT_TRUE(tmpfs.makeRoom());
  const Rect moved = frame();
  ASSERT_NO_FATAL_FAILURE(saveThroughTheMenu(QStringLiteral("Saved with room")));
  std::vector<StoredState> xterm;
  std::size_t kept = 0;
  EXPECT_TRUE(waitUntil(
      [&] {
        xterm.clear();
        kept = 0;
        for (const StoredState& s : StoredState::customStatesIn(storePath())) {
          if (s.list == kNotes) {
            ++kept;
          } else {
            xterm.push_back(s);
          }
        }
        return xterm.size() == 2;
      },
      15000ms))
      << xterm.size() << " states of the xterm in the file";
  EXPECT_EQ(kept, std::size_t{kKept});
  ASSERT_EQ(xterm.size(), 2u);
  EXPECT_EQ(xterm[0].name, QStringLiteral("Saved on a full disk"));
  EXPECT_EQ(xterm[0].frame, captured);
  EXPECT_EQ(xterm[1].name, QStringLiteral("Saved with room"));
  EXPECT_EQ(xterm[1].frame, moved);
  EXPECT_EQ(notifications.notices.size(), 1u);
  EXPECT_EQ(QDir(folder()).entryList(QDir::Files | QDir::Hidden | QDir::System),
            QStringList{QStringLiteral("keyEvents.data")});
}

}  // namespace
