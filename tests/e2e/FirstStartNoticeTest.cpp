#include <gtest/gtest.h>
#include <QSettings>

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <memory>

#include "E2eDesktop.h"
#include "PanewardFixture.h"
#include "StandInNotificationService.h"
#include "app/ScriptingService.h"
#include "core/Model.h"
#include "core/WindowState.h"
#include "shortcuts/CarbonKeyEvent.h"

// The real binary on a desktop without a tray whose notification service the test plays on
// the private session bus: the first start shows one notice that says Paneward runs and what
// the default states' keys do; the next start shows none.
namespace {

using namespace std::chrono_literals;

class FirstStartNotice : public PanewardFixture {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(startDesktop(false));
    bus = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(
        desktop.sessionBusAddress(), QStringLiteral("e2e-first-start")));
    ASSERT_TRUE(bus->isConnected()) << bus->lastError().message().toStdString();
    ASSERT_TRUE(notifications.serveOn(*bus)) << bus->lastError().message().toStdString();
  }
  void TearDown() override {
    notifications.stop();
    if (bus) QDBusConnection::disconnectFromBus(bus->name());
  }

  // Returns once every message the application sent before this call has reached the
  // service: the answer to a ping of the application comes after them on the same
  // connection, and the calls that came first are handled once the loop runs.
  void catchUp() {
    const QDBusMessage ping = QDBusMessage::createMethodCall(
        QString::fromLatin1(ScriptingService::kServiceName), QStringLiteral("/"),
        QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping"));
    const QDBusMessage reply = bus->call(ping, QDBus::Block, 10000);
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    runPostedEvents();
  }

  StandInNotificationService notifications;
  std::unique_ptr<QDBusConnection> bus;
};

TEST_F(FirstStartNotice, TheFirstStartShowsOneNoticeAndTheNextNone) {
  setUserDefault(QLatin1String(FirstStartNoticeShown), false);
  ASSERT_NO_FATAL_FAILURE(startPaneward());
  ASSERT_TRUE(waitUntil([&] { return !notifications.notices.empty(); }, 15000ms))
      << "no notification";
  ASSERT_NO_FATAL_FAILURE(catchUp());
  ASSERT_EQ(notifications.notices.size(), 1u);
  const StandInNotificationService::Notice& notice = notifications.notices.front();
  EXPECT_EQ(notice.application, QStringLiteral("Paneward"));
  EXPECT_EQ(notice.icon, QStringLiteral("org.paneward.Paneward"));
  EXPECT_EQ(notice.summary, QStringLiteral("Paneward is running"));
  // Each default state with its shortcut, as the store has them.
  const WindowStateListPtr defaults = Model::makeDefaultWindowStates();
  for (const std::shared_ptr<WindowState>& state : *defaults) {
    const QString line =
        state->keyEvent()->displayText() + QStringLiteral(": ") + state->windowStateName();
    EXPECT_TRUE(notice.body.contains(line))
        << line.toStdString() << " in " << notice.body.toStdString();
  }

  // The notice counts as shown once the service has answered it: then it is noted in the
  // user defaults, which a quit must not beat.
  ASSERT_TRUE(waitUntil(
      [&] {
        const QSettings defaults(desktop.home() + QStringLiteral("/.config/Paneward/Paneward.conf"),
                                 QSettings::IniFormat);
        return defaults.value(QLatin1String(FirstStartNoticeShown)).toBool();
      },
      10000ms))
      << "the notice was never noted as shown";
  paneward.terminate();
  ASSERT_TRUE(paneward.waitForFinished(10000));
  ASSERT_EQ(paneward.exitCode(), 0) << paneward.readAllStandardError().toStdString();
  const int asked = notifications.capabilityQueries;
  ASSERT_NO_FATAL_FAILURE(startPaneward());
  ASSERT_NO_FATAL_FAILURE(catchUp());
  EXPECT_EQ(notifications.notices.size(), 1u)
      << notifications.notices.back().summary.toStdString() << ": "
      << notifications.notices.back().body.toStdString();
  EXPECT_EQ(notifications.capabilityQueries, asked) << "the second start sent a notice";
}

}  // namespace
