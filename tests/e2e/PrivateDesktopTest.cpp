#include <gtest/gtest.h>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>
#include <QProcess>
#include <cstring>

#include "ActivationRequests.h"
#include "E2eDesktop.h"
#include "platform/x11/X11Connection.h"
#include "platform/x11/X11Windows.h"
#include "support/PrivateDesktop.h"

namespace {

QString lockFile(int n) { return QStringLiteral("/tmp/.X%1-lock").arg(n); }
QString socketFile(int n) { return QStringLiteral("/tmp/.X11-unix/X%1").arg(n); }
bool unused(int n) { return !QFile::exists(lockFile(n)) && !QFile::exists(socketFile(n)); }

// The id of a process that has ended: a child that exited and was reaped.
pid_t endedProcessId() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

// What a killed server leaves: a lock file naming it, and a socket file nobody listens on.
bool leaveKilledServerFiles(int n) {
  QFile lock(lockFile(n));
  if (!lock.open(QIODevice::WriteOnly)) return false;
  lock.write(QStringLiteral("%1\n").arg(endedProcessId(), 10).toLatin1());
  lock.close();
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const QByteArray path = socketFile(n).toLocal8Bit();
  std::memcpy(address.sun_path, path.constData(), path.size());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return bound;
}

// A server on a number whose files are not where this process looks (as for a server of
// another /tmp sharing the abstract socket namespace), then the files of a killed server on
// the next number: the first is skipped, the second taken, and the desktop talks to its
// own server only.
TEST(PrivateDesktopTest, SkipsAServerItCannotSeeAndTakesTheNumberOfAKilledOne) {
  // Numbers of this process alone (process ids differ between parallel runs), far above
  // those the other desktops use.
  const int first = 10000 + 2 * (::getpid() % 20000);
  int n = first;
  while (n < first + 200 && !(unused(n) && unused(n + 1))) n += 2;
  ASSERT_LT(n, first + 200);

  QProcess foreign;
  foreign.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
  foreign.setStandardErrorFile(QProcess::nullDevice());
  foreign.start(QStringLiteral("Xvfb"),
                {QStringLiteral(":%1").arg(n), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
  ASSERT_TRUE(waitUntil([&] { return QFile::exists(socketFile(n)); }, std::chrono::seconds(10)));
  QFile::remove(lockFile(n));
  QFile::remove(socketFile(n));
  ASSERT_TRUE(leaveKilledServerFiles(n + 1));

  {
    PrivateDesktop desktop;
    desktop.setFirstDisplayNumber(n);
    QString error;
    ASSERT_TRUE(desktop.start(&error)) << error.toStdString();
    EXPECT_EQ(desktop.display(), QStringLiteral(":%1").arg(n + 1));
    EXPECT_TRUE(desktop
                    .run(QStringLiteral("xprop"),
                         {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")})
                    .contains(QStringLiteral("window id")));
    // Nothing ran on the other server.
    EXPECT_FALSE(desktop
                     .run(QStringLiteral("xprop"),
                          {QStringLiteral("-display"), QStringLiteral(":%1").arg(n),
                           QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")})
                     .contains(QStringLiteral("window id")));
  }
  foreign.terminate();
  foreign.waitForFinished(5000);
  QFile::remove(lockFile(n + 1));
  QFile::remove(socketFile(n + 1));
}

// The desktop asks for the focus as a pager does, naming a time of the server's: the window
// behind another gets it, and the manager saw no request without a time.
TEST(PrivateDesktopTest, AnActivationRequestNamesAServerTimeAndFocusesTheWindow) {
  PrivateDesktop& desktop = E2eEnvironment::desktop();
  QString error;
  const auto probe = platform::x11::X11Connection::open(desktop.display().toLocal8Bit(), &error);
  ASSERT_TRUE(probe) << error.toStdString();
  platform::x11::X11Windows windows(*probe);
  QProcess* first = nullptr;
  QProcess* second = nullptr;
  const std::uint32_t behind = desktop.startTestWindow(
      {QStringLiteral("--geometry"), QStringLiteral("200x150+50+50")}, &first);
  const std::uint32_t front = desktop.startTestWindow(
      {QStringLiteral("--geometry"), QStringLiteral("200x150+300+50")}, &second);
  ASSERT_NE(behind, 0u);
  ASSERT_NE(front, 0u);
  EXPECT_TRUE(desktop.activate(front, [&] { return windows.activeWindow() == front; }));
  ActivationRequests requests(*probe);
  EXPECT_TRUE(desktop.requestActivation(behind));
  EXPECT_TRUE(waitUntil([&] { return windows.activeWindow() == behind; },
                        std::chrono::milliseconds(10000)));
  const auto& seen = requests.seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen.front().window, behind);
  EXPECT_EQ(seen.front().source, 2u);
  EXPECT_NE(seen.front().time, 0u);
  desktop.stopClient(second);
  desktop.stopClient(first);
}

}  // namespace
