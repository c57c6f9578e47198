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
  first.setProcessEnvironment(env);
  first.start(QStringLiteral(PANEWARD_BINARY), {});
  ASSERT_TRUE(first.waitForStarted(10000));
  QByteArray err;
  QDeadlineTimer deadline(60000);
  while (!err.contains("running on") && !deadline.hasExpired() &&
         first.state() == QProcess::Running) {
    first.waitForReadyRead(100);
    err += first.readAllStandardError();
  }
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

  ASSERT_EQ(::kill(static_cast<pid_t>(first.processId()), SIGTERM), 0);
  ASSERT_TRUE(first.waitForFinished(20000));
  EXPECT_EQ(first.exitCode(), 0);
  // The name went with it.
  const Finished after = runPaneward(env, {QStringLiteral("apply"), QStringLiteral("x")});
  EXPECT_EQ(after.status, 2);
  EXPECT_EQ(after.err, "Paneward is not running.\n");
}

}  // namespace
