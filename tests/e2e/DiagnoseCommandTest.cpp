/*
 * Runs the real binary's `diagnose` command on private X desktops and compares its text with facts
 * gathered another way: through a probe connection, through the platform backend and from the
 * store file on disk. Expected lines are built from what those sources say at that moment, so no
 * window id, pid or path is fixed here. The desktops are shared within the process, so what a test
 * changes on one, such as a client or the keyboard layout, is undone before it ends. The layout
 * test also keeps its store in a folder of its own.
 */
#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include "E2eDesktop.h"
#include "geometry/GeometryText.h"
#include "platform/x11/X11Connection.h"
#include "platform/x11/X11Platform.h"
#include "platform/x11/X11Windows.h"

// `paneward diagnose`, the real binary, on a desktop with a tray, an xterm in
// front and a hot key that another client holds.
namespace {

using platform::x11::X11Platform;
using platform::x11::X11Windows;

// A file that cannot be opened reads as empty, so two failed reads would compare equal. The caller
// checks that the first read has content before it relies on the comparison.
QByteArray readBytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(DiagnoseCommand, ReportsTheDesktopTheFocusedWindowAndHeldKeysAndWritesNothing) {
  PrivateDesktop& desktop = E2eEnvironment::trayDesktop();
  QString error;
  auto probe = platform::x11::X11Connection::open(desktop.display().toLocal8Bit(), &error);
  ASSERT_TRUE(probe) << error.toStdString();
  X11Windows windows(*probe);

  // The store, made by the application's own first start.
  int code = -1;
  desktop.run(QStringLiteral(PANEWARD_BINARY), {QStringLiteral("states")}, &code);
  ASSERT_EQ(code, 0);
  const QString store = desktop.home() + QStringLiteral("/.local/share/Paneward/keyEvents.data");
  // Content and modification time are taken after the first start has made the store and before
  // `diagnose` runs, so a difference at the end can be laid to what ran in between.
  const QByteArray bytes = readBytes(store);
  ASSERT_FALSE(bytes.isEmpty());
  const QDateTime modified = QFileInfo(store).lastModified();

  // Alt+2, the shortcut of "Centered Large", held by another client.
  QProcess* holder = desktop.startClient(QStringLiteral(PANEWARD_TEST_CLIENT),
                                         {QStringLiteral("--grab"), QStringLiteral("11:8")});
  // Without this wait `diagnose` could run before the other client has its grab, and the report
  // would call the key free.
  ASSERT_TRUE(holder->waitForReadyRead(10000));
  ASSERT_EQ(holder->readLine().trimmed(), QByteArray("grabbed"));

  QProcess* xterm = nullptr;
  const std::uint32_t window =
      startFocusedXterm(desktop, *probe, windows, QStringLiteral("80x24+150+120"), &xterm);
  ASSERT_NE(window, 0u) << "xterm never showed or never became the focused window";
  const auto owner = windows.owner(window);
  ASSERT_TRUE(owner);
  // The pid ties three views together: the probe's owner of the window, the backend's front
  // application and the pid printed in the report.
  const std::int32_t pid = owner->pid;
  const auto geometry = windows.geometry(window);
  ASSERT_TRUE(geometry);

  // What the backend itself says of the front application.
  auto backend = X11Platform::connect(desktop.display().toLocal8Bit(), &error);
  ASSERT_TRUE(backend) << error.toStdString();
  const auto front = backend->workspace().frontmostApplication();
  ASSERT_TRUE(front);
  ASSERT_EQ(front->processIdentifier, pid);
  const auto host = backend->statusItem().trayHost();
  backend.reset();

  const QString report =
      desktop.run(QStringLiteral(PANEWARD_BINARY), {QStringLiteral("diagnose")}, &code);
  EXPECT_EQ(code, 0);
  // Each entry is looked up as a fragment, so the order of the sections is not checked and an
  // entry without a final newline leaves the rest of its line open. In the application line the
  // two strings go in together and `.arg(pid)` then fills the lowest marker left, %3.
  QStringList expected{
      QStringLiteral("Window system: display %1\n").arg(desktop.display()),
      QStringLiteral("Window manager: \"%1\"").arg(desktop.managerName()),
      QStringLiteral("  application: \"%1\", name \"%2\", pid %3\n")
          .arg(front->bundleIdentifier, front->localizedName)
          .arg(pid),
      QStringLiteral("  frame: %1\n").arg(NSStringFromRect(geometry->frame())),
      QStringLiteral("\"Centered Large\" (defaults): held by another program\n"),
      QStringLiteral("\"Full Screen\" (defaults): free\n"),
      QStringLiteral("Store: %1\n  size: %2 bytes\n  window states: 4 in 1 lists\n")
          .arg(store)
          .arg(bytes.size()),
  };
  ASSERT_TRUE(host) << "the desktop has a tray";
  // The window id is written in base 16 without padding: id 4194311 gives "window 0x400007".
  expected << QStringLiteral("Tray host: window 0x%1, name \"%2\"")
                  .arg(host->window, 0, 16)
                  .arg(host->name);
  for (const QString& line : expected) {
    EXPECT_TRUE(report.contains(line)) << "missing: " << line.toStdString() << "\nin:\n"
                                       << report.toStdString();
  }
  // Both checks are needed: a rewrite with the same content would leave the bytes equal and show
  // only in the modification time.
  EXPECT_EQ(readBytes(store), bytes);
  EXPECT_EQ(QFileInfo(store).lastModified(), modified);

  desktop.stopClient(xterm);
  desktop.stopClient(holder);
}

TEST(DiagnoseCommand, ADesktopWithoutATrayHasNoHost) {
  PrivateDesktop& desktop = E2eEnvironment::desktop();
  int code = -1;
  const QString report =
      desktop.run(QStringLiteral(PANEWARD_BINARY), {QStringLiteral("diagnose")}, &code);
  EXPECT_EQ(code, 0);
  // The newlines on both sides make this a match of the whole line, so a host line with more text
  // after "none" would not pass.
  EXPECT_TRUE(report.contains(QStringLiteral("\nTray host: none\n"))) << report.toStdString();
}

// The listing and the report write a shortcut alike, with the key the layout types (the key
// of "1" types "&" on a French layout), as the tray menu does.
TEST(DiagnoseCommand, StatesAndDiagnoseWriteAShortcutAlikeOnTheDisplaysLayout) {
  PrivateDesktop& desktop = E2eEnvironment::desktop();
  int code = -1;
  // The layout belongs to the X server, so the change reaches whatever else runs on this shared
  // desktop until it is set back below.
  desktop.run(QStringLiteral("setxkbmap"), {QStringLiteral("fr")}, &code);
  ASSERT_EQ(code, 0);
  // A store of its own, with the default states: the shared home's store is other tests'.
  QTemporaryDir data;
  ASSERT_TRUE(data.isValid());
  QProcessEnvironment env = desktop.environment();
  env.insert(QStringLiteral("XDG_DATA_HOME"), data.path());
  // Checks in here are EXPECT, not ASSERT, because a fatal assertion returns without a value and
  // this lambda returns a string.
  const auto paneward = [&](const QStringList& args) {
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(PANEWARD_BINARY), args);
    EXPECT_TRUE(process.waitForFinished(20000));
    EXPECT_EQ(process.exitCode(), 0) << args.join(QLatin1Char(' ')).toStdString();
    return QString::fromUtf8(process.readAllStandardOutput());
  };
  const QString states = paneward({QStringLiteral("states")});
  const QString json = paneward({QStringLiteral("states"), QStringLiteral("--json")});
  const QString report = paneward({QStringLiteral("diagnose")});
  // The layout goes back before the outputs are checked; the three texts were already collected
  // under the French one.
  desktop.run(QStringLiteral("setxkbmap"), {QStringLiteral("us")}, &code);
  EXPECT_TRUE(states.contains(QStringLiteral("  Full Screen  [default]  Alt+&\n")))
      << states.toStdString();
  EXPECT_TRUE(json.contains(QStringLiteral("\"shortcut\": \"Alt+&\""))) << json.toStdString();
  EXPECT_TRUE(
      report.contains(QStringLiteral("  Alt+&  key code 18, modifiers 0x80000  \"Full Screen\"")))
      << report.toStdString();
}

TEST(DiagnoseCommand, WithoutADisplayItStillReportsTheStore) {
  PrivateDesktop& desktop = E2eEnvironment::trayDesktop();
  QProcess process;
  QProcessEnvironment env = desktop.environment();
  // Only DISPLAY is taken away. The home folder stays that of the desktop, which is why the
  // store's path can still be foretold.
  env.remove(QStringLiteral("DISPLAY"));
  process.setProcessEnvironment(env);
  process.start(QStringLiteral(PANEWARD_BINARY), {QStringLiteral("diagnose")});
  ASSERT_TRUE(process.waitForFinished(20000));
  EXPECT_EQ(process.exitCode(), 0);
  const QString report = QString::fromUtf8(process.readAllStandardOutput());
  EXPECT_TRUE(report.contains(QStringLiteral("Window system: unreachable (DISPLAY is not set)\n")))
      << report.toStdString();
  // The path alone is expected, without size or states, so the test does not depend on whether an
  // earlier one has made the store.
  EXPECT_TRUE(report.contains(
      QStringLiteral("Store: %1/.local/share/Paneward/keyEvents.data\n").arg(desktop.home())))
      << report.toStdString();
  // The parenthesis is left open on purpose of the match: whatever the report adds after
  // "defaults" when it has no display is accepted.
  EXPECT_TRUE(report.contains(QStringLiteral("\"Full Screen\" (defaults")));
  EXPECT_FALSE(report.contains(QStringLiteral("Displays:")));
}

}  // namespace
