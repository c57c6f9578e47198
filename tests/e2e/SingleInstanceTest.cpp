#include <gtest/gtest.h>

#include <signal.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <memory>

#include "E2eDesktop.h"
#include "support/ReadinessSocket.h"

// The real binary on the private desktop and its private session bus: one Paneward per
// session, and `paneward apply` reaching the running one.
namespace {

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

Finished runPaneward(const QProcessEnvironment& env, const QStringList& args) {
  QProcess process;
  process.setProcessEnvironment(env);
  process.start(QStringLiteral(PANEWARD_BINARY), args);
  Finished result;
  if (!process.waitForFinished(60000)) {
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

  const Finished second = runPaneward(env, {});
  EXPECT_EQ(second.status, 0) << second.err.toStdString();
  EXPECT_TRUE(second.err.contains("Paneward is already running.\n")) << second.err.toStdString();
  EXPECT_EQ(first.state(), QProcess::Running);

  EXPECT_TRUE(terminate(first));
  // The name went with it.
  const Finished after = runPaneward(env, {QStringLiteral("apply"), QStringLiteral("x")});
  EXPECT_EQ(after.status, 2);
  EXPECT_EQ(after.err, "Paneward is not running.\n");
}

TEST(SingleInstanceTest, WithoutASessionBusItRunsAlone) {
  QProcessEnvironment env = E2eEnvironment::desktop().environment();
  env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
             QStringLiteral("unix:path=/nonexistent/paneward-e2e-bus"));
  QProcess process;
  ReadinessSocket ready;
  QByteArray err;
  EXPECT_TRUE(startPaneward(process, env, ready, &err)) << err.toStdString();
  EXPECT_TRUE(terminate(process));
  const Finished apply = runPaneward(env, {QStringLiteral("apply"), QStringLiteral("x")});
  EXPECT_EQ(apply.status, 2);
  EXPECT_EQ(apply.err, "Paneward is not running.\n");
}

}  // namespace
