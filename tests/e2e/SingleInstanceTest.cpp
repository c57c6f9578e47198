#include <gtest/gtest.h>

#include <signal.h>

#include <QDeadlineTimer>
#include <QProcess>
#include <memory>

#include "E2eDesktop.h"

// The real binary on the private desktop and its private session bus: one Paneward per
// session, and `paneward apply` reaching the running one.
namespace {

struct Finished {
  int status = -1;
  QByteArray out, err;
};

// Starts the application and waits until it says that it runs; its standard error so far.
QByteArray startPaneward(QProcess& process, const QProcessEnvironment& env) {
  process.setProcessEnvironment(env);
  process.start(QStringLiteral(PANEWARD_BINARY), {});
  QByteArray err;
  if (!process.waitForStarted(10000)) return err;
  QDeadlineTimer deadline(60000);
  while (!err.contains("running on") && !deadline.hasExpired() &&
         process.state() == QProcess::Running) {
    process.waitForReadyRead(100);
    err += process.readAllStandardError();
  }
  return err;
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

  const Finished before = runPaneward(env, {QStringLiteral("apply"), QStringLiteral("x")});
  EXPECT_EQ(before.status, 2);
  EXPECT_EQ(before.err, "Paneward is not running.\n");

  QProcess first;
  const QByteArray err = startPaneward(first, env);
  ASSERT_TRUE(err.contains("running on")) << err.toStdString();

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
  EXPECT_FALSE(second.err.contains("running on")) << second.err.toStdString();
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
  const QByteArray err = startPaneward(process, env);
  EXPECT_TRUE(err.contains("running on")) << err.toStdString();
  EXPECT_TRUE(terminate(process));
  const Finished apply = runPaneward(env, {QStringLiteral("apply"), QStringLiteral("x")});
  EXPECT_EQ(apply.status, 2);
  EXPECT_EQ(apply.err, "Paneward is not running.\n");
}

}  // namespace
