#include <gtest/gtest.h>

#include <signal.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <memory>

#include "E2eDesktop.h"
#include "archive/KeyedArchiver.h"
#include "archive/PropertyList.h"
#include "core/Model.h"
#include "core/WindowState.h"
#include "support/ReadinessSocket.h"

// The real binary on a private X server: it ends cleanly on SIGTERM and SIGINT and when
// the server goes, and a store write pending at that moment reaches the file first.
namespace {

constexpr int kStates = 4000;

QString storeDir(const QString& home) { return home + QStringLiteral("/.local/share/Paneward"); }
QString storeFile(const QString& home) {
  return storeDir(home) + QStringLiteral("/keyEvents.data");
}

// A large store, uncompressed: loading it makes the binary rewrite it (gzip, the current
// format), a write that is still running when the test ends the process.
void writeUncompressedStore(const QString& home) {
  QDir(storeDir(home)).removeRecursively();
  ASSERT_TRUE(QDir().mkpath(storeDir(home)));
  auto globals = std::make_shared<WindowStateList>();
  for (int i = 0; i < kStates; ++i) {
    auto state = WindowState::windowStateIsDefault(false, true);
    state->setWindowStateName(QStringLiteral("State %1").arg(i));
    state->setOriginalWindowRect(Rect(i, i, 640, 480));
    state->setOriginalQuartzDisplayBounds(Rect(0, 0, 1920, 1080));
    globals->push_back(state);
  }
  const WindowStateDictionary states{{Model::kDefaults, std::make_shared<WindowStateList>()},
                                     {Model::kGlobals, globals}};
  const QByteArray bytes =
      PropertyList::toBinary(KeyedArchiver::archiveWithRootObject(Model::archiveSnapshot(states)));
  QFile file(storeFile(home));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  ASSERT_EQ(file.write(bytes), bytes.size());
}

// The store after the process ended: rewritten as gzip, every state there, no temporary
// file beside it.
void expectStoreRewrittenAndIntact(const QString& home) {
  QFile file(storeFile(home));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_TRUE(file.read(2) == QByteArray("\x1f\x8b")) << "the pending rewrite never landed";
  QString error;
  const auto states = Model::readStoreFile(storeFile(home), &error);
  ASSERT_TRUE(states) << error.toStdString();
  ASSERT_TRUE(states->value(Model::kGlobals));
  EXPECT_EQ(states->value(Model::kGlobals)->size(), static_cast<std::size_t>(kStates));
  EXPECT_EQ(states->value(Model::kGlobals)->back()->windowStateName(),
            QStringLiteral("State %1").arg(kStates - 1));
  EXPECT_EQ(QDir(storeDir(home)).entryList(QDir::Files), QStringList{"keyEvents.data"});
}

// Starts paneward and waits until it tells that its start-up is done, saying nothing on
// standard error; its standard error so far.
std::unique_ptr<QProcess> startPaneward(QProcessEnvironment env, QByteArray* err) {
  ReadinessSocket ready;
  EXPECT_TRUE(ready.isValid());
  env.insert(QStringLiteral("NOTIFY_SOCKET"), ready.path());
  auto process = std::make_unique<QProcess>();
  process->setProcessEnvironment(env);
  process->start(QStringLiteral(PANEWARD_BINARY), {});
  EXPECT_TRUE(process->waitForStarted(10000));
  // A sanitizer build loads the large store slowly.
  EXPECT_TRUE(ready.waitForReady(*process, err, 60000)) << err->toStdString();
  EXPECT_TRUE(err->isEmpty()) << "a healthy start prints nothing, not: " << err->toStdString();
  return process;
}

// Waits for the end; the milliseconds it took, or -1 when it did not end in time.
qint64 waitForEnd(QProcess& process, QByteArray* err) {
  QElapsedTimer timer;
  timer.start();
  if (!process.waitForFinished(20000)) return -1;
  *err += process.readAllStandardError();
  return timer.elapsed();
}

TEST(ApplicationLifecycleTest, TerminationSignalsEndItCleanlyAfterThePendingWrite) {
  PrivateDesktop& desktop = E2eEnvironment::desktop();
  QProcessEnvironment env = desktop.environment();
  // The toolkit on the private server too, as a desktop session runs it.
  env.remove(QStringLiteral("QT_QPA_PLATFORM"));
  for (const int signalNumber : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signalNumber == SIGTERM ? "SIGTERM" : "SIGINT");
    writeUncompressedStore(desktop.home());
    QByteArray err;
    auto process = startPaneward(env, &err);
    ASSERT_EQ(process->state(), QProcess::Running) << err.toStdString();
    ASSERT_EQ(::kill(static_cast<pid_t>(process->processId()), signalNumber), 0);
    const qint64 took = waitForEnd(*process, &err);
    ASSERT_GE(took, 0) << "still running after the signal";
    EXPECT_EQ(process->exitStatus(), QProcess::NormalExit) << err.toStdString();
    EXPECT_EQ(process->exitCode(), 0) << err.toStdString();
    EXPECT_LT(took, 10000);
    std::printf("[   INFO   ] ended %lld ms after the signal\n", static_cast<long long>(took));
    SCOPED_TRACE(err.toStdString());
    expectStoreRewrittenAndIntact(desktop.home());
  }
}

// The display going away ends it with status 1 after the pending write: noticed by the
// backend's own connection (the toolkit on the offscreen plugin), or by the toolkit's
// connection, which exits at once.
TEST(ApplicationLifecycleTest, LostDisplayEndsItAfterThePendingWrite) {
  for (const bool toolkitOnTheServer : {false, true}) {
    SCOPED_TRACE(toolkitOnTheServer ? "toolkit on the server" : "toolkit offscreen");
    PrivateDesktop own;  // a server of its own, so the shared one stays up
    QString error;
    ASSERT_TRUE(own.start(&error)) << error.toStdString();
    writeUncompressedStore(own.home());
    QByteArray err;
    QProcessEnvironment env = own.environment();
    if (toolkitOnTheServer) {
      env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    } else {
      env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    }
    auto process = startPaneward(env, &err);
    ASSERT_EQ(process->state(), QProcess::Running) << err.toStdString();
    own.stop();
    const qint64 took = waitForEnd(*process, &err);
    ASSERT_GE(took, 0) << "still running after the server went";
    EXPECT_EQ(process->exitStatus(), QProcess::NormalExit) << err.toStdString();
    EXPECT_EQ(process->exitCode(), 1) << err.toStdString();
    if (!toolkitOnTheServer) {
      EXPECT_TRUE(err.contains("Lost the connection to the X11 display")) << err.toStdString();
    }
    SCOPED_TRACE(err.toStdString());
    expectStoreRewrittenAndIntact(own.home());
  }
}

}  // namespace
