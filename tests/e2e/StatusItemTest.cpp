#include <gtest/gtest.h>

#include <QProcess>
#include <QRegularExpression>

#include "E2eDesktop.h"
#include "core/QuartzDisplay.h"
#include "platform/Platform.h"
#include "platform/x11/X11Platform.h"

// The backend's status item on a real XEmbed tray (icewm's task bar, or a tray program
// under other managers) and on a desktop without one, shown by a probe program that runs
// the toolkit on the private display, and the held-key query against another client's grab.
namespace {

using platform::Platform;
using platform::x11::X11Platform;

class StatusItemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QString error;
    backend_ = X11Platform::connect(desktop().display().toLocal8Bit(), &error);
    ASSERT_TRUE(backend_) << error.toStdString();
    previous_ = Platform::install(backend_.get());
  }
  void TearDown() override {
    for (QProcess* p : clients_) desktop().stopClient(p);
    Platform::install(previous_);
    backend_.reset();
  }
  virtual PrivateDesktop& desktop() { return E2eEnvironment::trayDesktop(); }

  // Starts the probe and reads its lines as they come.
  void startProbe() {
    // The toolkit of the probe talks to the private display, not the offscreen plugin.
    probe_ = desktop().startClient(QStringLiteral(PANEWARD_STATUS_ITEM_PROBE),
                                   {QStringLiteral("-platform"), QStringLiteral("xcb")});
    clients_.push_back(probe_);
  }
  // The next line starting with `prefix`, waiting up to `timeout`; empty when none came.
  QString lineStarting(const QString& prefix,
                       std::chrono::milliseconds timeout = std::chrono::milliseconds(15000)) {
    QString found;
    waitUntil(
        [&] {
          output_ += QString::fromLocal8Bit(probe_->readAllStandardOutput());
          for (;;) {
            const qsizetype end = output_.indexOf(QLatin1Char('\n'));
            if (end < 0) return false;
            const QString line = output_.left(end);
            output_.remove(0, end + 1);
            if (line.startsWith(prefix)) {
              found = line;
              return true;
            }
          }
        },
        timeout);
    return found;
  }
  void click(const Rect& r, int button) {
    const int x = int(r.x() + r.width() / 2);
    const int y = int(r.y() + r.height() / 2);
    desktop().run(QStringLiteral("xdotool"),
                  {QStringLiteral("mousemove"), QString::number(x), QString::number(y),
                   QStringLiteral("click"), QString::number(button)});
  }

  std::unique_ptr<X11Platform> backend_;
  Platform* previous_ = nullptr;
  QProcess* probe_ = nullptr;
  QString output_;
  std::vector<QProcess*> clients_;
};

TEST_F(StatusItemTest, TheTrayPlacesTheIconOnScreenAndClicksArriveWithTheirReason) {
  startProbe();
  const QString available = lineStarting(QStringLiteral("available "));
  const QString host = lineStarting(QStringLiteral("host "));
  const QString geometry = lineStarting(QStringLiteral("geometry "));
  EXPECT_EQ(available, QStringLiteral("available 1"));
  // The host the probe saw is the one this backend reads.
  const std::optional<platform::TrayHost> expectedHost =
      Platform::current().statusItem().trayHost();
  ASSERT_TRUE(expectedHost);
  EXPECT_EQ(host, QStringLiteral("host 0x%1").arg(expectedHost->window, 0, 16));

  const QStringList parts = geometry.split(QLatin1Char(' '));
  ASSERT_EQ(parts.size(), 5) << geometry.toStdString();
  const Rect icon(parts[1].toDouble(), parts[2].toDouble(), parts[3].toDouble(),
                  parts[4].toDouble());
  EXPECT_GT(icon.width(), 0);
  EXPECT_GT(icon.height(), 0);
  bool onADisplay = false;
  for (const auto& display : QuartzDisplay::screens()) {
    const Rect b = display->bounds();
    onADisplay |= icon.x() >= b.x() && icon.y() >= b.y() && icon.maxX() <= b.maxX() &&
                  icon.maxY() <= b.maxY();
  }
  EXPECT_TRUE(onADisplay) << geometry.toStdString();

  // Where the server has the probe's embedded window: the same rectangle.
  const QString found = desktop().run(QStringLiteral("xdotool"),
                                      {QStringLiteral("search"), QStringLiteral("--classname"),
                                       QStringLiteral("status-item-probe")});
  const QString info = desktop().run(QStringLiteral("xwininfo"),
                                     {QStringLiteral("-id"), found.split('\n').value(0)});
  const auto number = [&](const char* label) {
    const QRegularExpression re(QStringLiteral("%1:\\s*(-?\\d+)").arg(QLatin1String(label)));
    return re.match(info).captured(1).toDouble();
  };
  EXPECT_EQ(Rect(number("Absolute upper-left X"), number("Absolute upper-left Y"), number("Width"),
                 number("Height")),
            icon)
      << info.toStdString();

  click(icon, 1);
  EXPECT_EQ(lineStarting(QStringLiteral("activated ")), QStringLiteral("activated Trigger"));
  click(icon, 2);
  EXPECT_EQ(lineStarting(QStringLiteral("activated ")), QStringLiteral("activated MiddleClick"));
  // Last: the right click also opens the item's menu, which takes the pointer.
  click(icon, 3);
  EXPECT_EQ(lineStarting(QStringLiteral("activated ")), QStringLiteral("activated Context"));
}

// The shared desktop shows no task bar and runs no tray program.
class StatusItemWithoutTrayTest : public StatusItemTest {
 protected:
  PrivateDesktop& desktop() override { return E2eEnvironment::desktop(); }
};

TEST_F(StatusItemWithoutTrayTest, TheItemSaysThereIsNoHostAndReportsNoRectangle) {
  startProbe();
  EXPECT_EQ(lineStarting(QStringLiteral("available ")), QStringLiteral("available 0"));
  EXPECT_EQ(lineStarting(QStringLiteral("host ")), QStringLiteral("host none"));
  EXPECT_EQ(lineStarting(QStringLiteral("geometry ")), QStringLiteral("geometry none"));
  EXPECT_EQ(Platform::current().statusItem().trayHost(), std::nullopt);
}

TEST_F(StatusItemTest, AKeyGrabbedByAnotherClientIsSeenHeldAndTheCheckKeepsNothing) {
  platform::KeyGrabService& keys = Platform::current().keyGrabs();
  // Alt+2 (virtual key 19 is X keycode 11; Alt is Mod1) held by another client.
  QProcess* holder = desktop().startClient(QStringLiteral(PANEWARD_TEST_CLIENT),
                                           {QStringLiteral("--grab"), QStringLiteral("11:8")});
  clients_.push_back(holder);
  ASSERT_TRUE(holder->waitForReadyRead(10000));
  ASSERT_EQ(holder->readLine().trimmed(), QByteArray("grabbed"));

  EXPECT_TRUE(keys.isHeldByAnotherProgram({19, platform::kHotKeyOption}));
  EXPECT_FALSE(keys.isHeldByAnotherProgram({18, platform::kHotKeyOption}));
  EXPECT_FALSE(keys.isHeldByAnotherProgram({19, platform::kHotKeyOption | platform::kHotKeyShift}));

  // The check of Alt+1 gave its trial grab back: another client can take it.
  QProcess* after = desktop().startClient(QStringLiteral(PANEWARD_TEST_CLIENT),
                                          {QStringLiteral("--grab"), QStringLiteral("10:8")});
  clients_.push_back(after);
  ASSERT_TRUE(after->waitForReadyRead(10000));
  EXPECT_EQ(after->readLine().trimmed(), QByteArray("grabbed"));

  // A combination this backend registered is its own, not another's, and stays registered.
  const platform::KeyCombination alt3{20, platform::kHotKeyOption};
  ASSERT_EQ(keys.grab(alt3), platform::GrabResult::Grabbed);
  EXPECT_FALSE(keys.isHeldByAnotherProgram(alt3));
  QProcess* refused = desktop().startClient(QStringLiteral(PANEWARD_TEST_CLIENT),
                                            {QStringLiteral("--grab"), QStringLiteral("12:8")});
  clients_.push_back(refused);
  ASSERT_TRUE(refused->waitForReadyRead(10000));
  EXPECT_EQ(refused->readLine().trimmed(), QByteArray("refused"));
  keys.release(alt3);
}

}  // namespace
