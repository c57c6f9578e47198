#include <gtest/gtest.h>

#include <signal.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <memory>
#include <utility>

#include "E2eDesktop.h"
#include "support/ReadinessSocket.h"

// The real binary on the private desktop and its private session bus: one Paneward per
// session, and `paneward apply` reaching the running one.
namespace {

// A second start leaves at once; without the rule it would run on until killed.
constexpr int kSecondStartMs = 20000;

struct Finished {
  int status = -1;
  QByteArray out, err;
};

// Starts the application and waits until it reports its start-up done (the readiness
// notice a service manager gets); false when it ended or timed out first.
bool startPaneward(QProcess& process, QProcessEnvironment env, ReadinessSocket& ready,
                   QByteArray* err) {
  env.insert(QStringLiteral("NOTIFY_SOCKET"), ready.path());
  process.setProcessEnvironment(env);
  process.start(QStringLiteral(PANEWARD_BINARY), {});
  if (!process.waitForStarted(10000)) return false;
  return ready.waitForReady(process, err, 60000);
}

bool terminate(QProcess& process) {
  return ::kill(static_cast<pid_t>(process.processId()), SIGTERM) == 0 &&
         process.waitForFinished(20000) && process.exitStatus() == QProcess::NormalExit &&
         process.exitCode() == 0;
}

Finished runPaneward(const QProcessEnvironment& env, const QStringList& args,
                     int timeoutMs = 60000) {
  QProcess process;
  process.setProcessEnvironment(env);
  process.start(QStringLiteral(PANEWARD_BINARY), args);
  Finished result;
  if (!process.waitForFinished(timeoutMs)) {
    process.kill();
    process.waitForFinished(3000);
    return result;
  }
  result.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  result.out = process.readAllStandardOutput();
  result.err = process.readAllStandardError();
  return result;
}

TEST(SingleInstanceTest, ASecondStartLeavesAndApplyReachesTheFirst) {
  PrivateDesktop& desktop = E2eEnvironment::desktop();
  ASSERT_FALSE(desktop.sessionBusAddress().isEmpty());
  const QProcessEnvironment env = desktop.environment();
  // A first start: the store holds the four default states (other tests leave their own).
  QDir(desktop.home() + QStringLiteral("/.local/share/Paneward")).removeRecursively();

  const Finished before = runPaneward(env, {QStringLiteral("apply"), QStringLiteral("x")});
  EXPECT_EQ(before.status, 2);
  EXPECT_EQ(before.err, "Paneward is not running.\n");

  QProcess first;
  ReadinessSocket ready;
  QByteArray err;
  ASSERT_TRUE(startPaneward(first, env, ready, &err)) << err.toStdString();
  EXPECT_TRUE(err.isEmpty()) << err.toStdString();  // a healthy start says nothing

  // A default state is found and applied (to whatever window is in front, if any).
  const Finished found = runPaneward(env, {QStringLiteral("apply"), QStringLiteral("Full Screen")});
  EXPECT_EQ(found.status, 0) << found.err.toStdString();
  EXPECT_TRUE(found.err.isEmpty()) << found.err.toStdString();

  // Named so that no store holds it.
  const Finished none =
      runPaneward(env, {QStringLiteral("apply"), QStringLiteral("No Such State \x1b[1m"),
                        QStringLiteral("--app"), QStringLiteral("Nothing")});
  EXPECT_EQ(none.status, 1) << none.err.toStdString();
  EXPECT_TRUE(none.err.contains("no window state named \"No Such State \\x1b[1m\""))
      << none.err.toStdString();

  const Finished second = runPaneward(env, {}, kSecondStartMs);
  EXPECT_EQ(second.status, 0) << second.err.toStdString();
  EXPECT_TRUE(second.err.contains("Paneward is already running.\n")) << second.err.toStdString();
  // Another runtime folder does not share the lock: the bus name still says no.
  QProcessEnvironment elsewhere = env;
  QTemporaryDir otherRuntime;
  elsewhere.insert(QStringLiteral("XDG_RUNTIME_DIR"), otherRuntime.path());
  const Finished third = runPaneward(elsewhere, {}, kSecondStartMs);
  EXPECT_EQ(third.status, 0) << third.err.toStdString();
  EXPECT_TRUE(third.err.contains("Paneward is already running.\n")) << third.err.toStdString();
  EXPECT_EQ(first.state(), QProcess::Running);

  EXPECT_TRUE(terminate(first));
  // The name went with it.
  const Finished after = runPaneward(env, {QStringLiteral("apply"), QStringLiteral("x")});
  EXPECT_EQ(after.status, 2);
  EXPECT_EQ(after.err, "Paneward is not running.\n");
}

// Without a bus the lock keeps one Paneward per user: in the runtime folder, or beside the
// store when there is none. A lock file left by a killed Paneward does not block the next.
TEST(SingleInstanceTest, WithoutASessionBusTheLockKeepsOneRunning) {
  PrivateDesktop& desktop = E2eEnvironment::desktop();
  QProcessEnvironment env = desktop.environment();
  env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
             QStringLiteral("unix:path=/nonexistent/paneward-e2e-bus"));
  QProcessEnvironment noRuntime = env;
  noRuntime.remove(QStringLiteral("XDG_RUNTIME_DIR"));
  const QString runtimeLock = env.value(QStringLiteral("XDG_RUNTIME_DIR")) + "/paneward.lock";
  const QString storeLock = desktop.home() + "/.local/share/Paneward/paneward.lock";
  for (const auto& [environment, lockFile] :
       {std::pair{env, runtimeLock}, std::pair{noRuntime, storeLock}}) {
    SCOPED_TRACE(lockFile.toStdString());
    QProcess first;
    ReadinessSocket ready;
    QByteArray err;
    ASSERT_TRUE(startPaneward(first, environment, ready, &err)) << err.toStdString();
    // Written before the readiness notice, but read from the pipe only when asked for.
    for (QDeadlineTimer until(10000);
         !err.contains("scripting is unavailable") && !until.hasExpired();) {
      first.waitForReadyRead(50);
      err += first.readAllStandardError();
    }
    EXPECT_TRUE(err.contains("scripting is unavailable")) << err.toStdString();
    EXPECT_TRUE(QFileInfo::exists(lockFile));

    const Finished second = runPaneward(environment, {}, kSecondStartMs);
    EXPECT_EQ(second.status, 0) << second.err.toStdString();
    EXPECT_TRUE(second.err.contains("Paneward is already running.\n")) << second.err.toStdString();
    EXPECT_EQ(first.state(), QProcess::Running);

    // Killed: its lock goes with it, the file stays, and the next start runs.
    first.kill();
    ASSERT_TRUE(first.waitForFinished(20000));
    ASSERT_TRUE(QFileInfo::exists(lockFile));
    QProcess next;
    ReadinessSocket nextReady;
    EXPECT_TRUE(startPaneward(next, environment, nextReady, &err)) << err.toStdString();
    EXPECT_TRUE(terminate(next));
  }
  const Finished apply = runPaneward(env, {QStringLiteral("apply"), QStringLiteral("x")});
  EXPECT_EQ(apply.status, 2);
  EXPECT_EQ(apply.err,
            "Paneward cannot be reached: no session bus answers (DBUS_SESSION_BUS_ADDRESS), so "
            "scripting is unavailable.\n");
}

}  // namespace
