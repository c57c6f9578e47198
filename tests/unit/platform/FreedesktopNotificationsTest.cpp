#include "platform/common/FreedesktopNotifications.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QElapsedTimer>
#include <memory>
#include <optional>
#include <vector>

#include "PrivateSessionBus.h"
#include "StandInNotificationService.h"
#include "platform/sim/SimDesktop.h"

// The notices on a real, private session bus, to a stand-in notification service on a
// connection of its own: every call crosses the daemon as it would to a desktop's server.
namespace {

using platform::FreedesktopNotifications;
using platform::Notification;
using Answer = StandInNotificationService::Answer;
using namespace std::chrono_literals;

class FreedesktopNotificationsBus : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    bus_ = new PrivateSessionBus;
    QString error;
    ASSERT_TRUE(bus_->start(&error)) << error.toStdString();
  }
  static void TearDownTestSuite() {
    delete bus_;
    bus_ = nullptr;
  }

  void SetUp() override {
    desk.simStatusItem().setVisible(true);
    client_ = connect(QStringLiteral("client"));
  }
  void TearDown() override { disconnectAll(); }

  // Stops the services and closes every connection of the test.
  void disconnectAll() {
    services_.clear();
    for (const QString& name : names_) QDBusConnection::disconnectFromBus(name);
    names_.clear();
  }

  QString connect(const QString& name) {
    const QString unique = name + QString::number(names_.size());
    names_ << unique;
    EXPECT_TRUE(QDBusConnection::connectToBus(bus_->address(), unique).isConnected());
    return unique;
  }

  // A stand-in service on a connection of its own.
  StandInNotificationService& serve() {
    services_.push_back(std::make_unique<StandInNotificationService>());
    QDBusConnection bus(connect(QStringLiteral("service")));
    EXPECT_TRUE(services_.back()->serveOn(bus)) << bus.lastError().message().toStdString();
    return *services_.back();
  }

  FreedesktopNotifications notifications{
      [this]() -> platform::StatusItemService& { return desk.simStatusItem(); },
      [this] { return QDBusConnection(client_); }, 300ms};

  // Sends the notice; the handler's answer once it came (none after ten seconds).
  std::optional<bool> tell(const Notification& n) {
    std::optional<bool> shown;
    notifications.notify(n, [&shown](bool s) { shown = s; });
    QElapsedTimer timer;
    timer.start();
    while (!shown && timer.elapsed() < 10000)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return shown;
  }

  platform::sim::SimDesktop desk;
  QString client_;

 private:
  static PrivateSessionBus* bus_;
  QStringList names_;
  std::vector<std::unique_ptr<StandInNotificationService>> services_;
};

PrivateSessionBus* FreedesktopNotificationsBus::bus_ = nullptr;

// The body of a notice quotes files and other programs: where the service reads markup in
// it, it is escaped, so that a state named "<b>" shows as typed and loads nothing.
TEST_F(FreedesktopNotificationsBus, TheServiceGetsTheApplicationItsIconAndTheBodyAsPlainText) {
  const QString body = QStringLiteral("State <img src=\"/etc/passwd\"/> & <b>co</b>\nmoved");
  struct Case {
    const char* what;
    QStringList capabilities;
    QString sent;
  };
  const std::vector<Case> cases = {
      {"plain bodies", {"body", "actions"}, body},
      {"markup in bodies",
       {"body", "body-markup", "body-images"},
       "State &lt;img src=\"/etc/passwd\"/&gt; &amp; &lt;b&gt;co&lt;/b&gt;\nmoved"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StandInNotificationService& service = serve();
    service.capabilities = c.capabilities;
    EXPECT_EQ(tell({"store-save", "Paneward", body}), true);
    ASSERT_EQ(service.notices.size(), 1u);
    const StandInNotificationService::Notice& got = service.notices.front();
    EXPECT_EQ(got.application, "Paneward");
    EXPECT_EQ(got.icon, "org.paneward.Paneward");
    EXPECT_EQ(got.hints.value("desktop-entry").toString(), "org.paneward.Paneward");
    EXPECT_EQ(got.summary, "Paneward");
    EXPECT_EQ(got.body.toStdString(), c.sent.toStdString());
    EXPECT_EQ(got.replaces, 0u);
    EXPECT_EQ(got.expireTimeout, -1);
    EXPECT_TRUE(got.actions.isEmpty());
    service.stop();
  }
  EXPECT_TRUE(desk.simStatusItem().messages().isEmpty());
}

// A notice replaces the last one of its topic instead of piling up; notices of one topic
// sent at once go one after the other, the newest replacing the first and the ones between
// never shown. A service that took the name anew knows none of the earlier ids.
TEST_F(FreedesktopNotificationsBus, ARepeatedNoticeReplacesTheOneBeforeIt) {
  StandInNotificationService& service = serve();
  ASSERT_EQ(tell({"store-save", "Paneward", "first"}), true);
  ASSERT_EQ(tell({"store-save", "Paneward", "second"}), true);
  ASSERT_EQ(tell({"start-at-login", "Paneward", "other"}), true);
  ASSERT_EQ(service.notices.size(), 3u);
  const std::uint32_t first = service.notices[0].id;
  EXPECT_EQ(service.notices[0].replaces, 0u);
  EXPECT_EQ(service.notices[1].replaces, first);
  EXPECT_EQ(service.notices[2].replaces, 0u);
  EXPECT_NE(service.notices[2].id, first);

  std::vector<bool> shown;
  for (const char* body : {"a", "b", "c"})
    notifications.notify({"store-save", "Paneward", body},
                         [&shown](bool s) { shown.push_back(s); });
  EXPECT_EQ(tell({"store-save", "Paneward", "d"}), true);
  EXPECT_EQ(shown, (std::vector<bool>{false, false, true}));
  ASSERT_EQ(service.notices.size(), 5u);
  EXPECT_EQ(service.notices[3].body, "a");
  EXPECT_EQ(service.notices[4].body, "d");
  EXPECT_EQ(service.notices[4].replaces, first);

  service.stop();
  StandInNotificationService& next = serve();
  ASSERT_EQ(tell({"store-save", "Paneward", "after a restart"}), true);
  ASSERT_EQ(next.notices.size(), 1u);
  EXPECT_EQ(next.notices[0].replaces, 0u);
}

// Where no service takes a notice it shows beside the tray icon, and where there is no tray
// icon either, the caller hears that nobody saw it. A hung service costs the deadline, never
// the main loop.
TEST_F(FreedesktopNotificationsBus, WhatNoServiceTakesShowsBesideTheTrayIcon) {
  struct Case {
    const char* what;
    std::optional<Answer> service;  // none: no service on the bus
    bool noBus = false;
  };
  const std::vector<Case> cases = {
      {"no service", std::nullopt},
      {"a service that refuses", Answer::WithAnError},
      {"a service that never answers", Answer::Never},
      {"no session bus", std::nullopt, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.service) serve().answer = *c.service;
    if (c.noBus) client_ = QStringLiteral("never connected");
    for (const bool trayIcon : {true, false}) {
      desk.simStatusItem().setVisible(trayIcon);
      const int before = desk.simStatusItem().messages().size();
      QElapsedTimer loop;
      loop.start();
      std::optional<bool> shown;
      notifications.notify({"store-save", "Paneward", "not saved"},
                           [&shown](bool s) { shown = s; });
      EXPECT_LT(loop.elapsed(), 100) << "notify waited for the bus";
      while (!shown && loop.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
      EXPECT_EQ(shown, trayIcon);
      EXPECT_EQ(desk.simStatusItem().messages().size(), before + (trayIcon ? 1 : 0));
    }
    EXPECT_EQ(desk.simStatusItem().messages().back(), "Paneward: not saved");
    disconnectAll();
    client_ = connect(QStringLiteral("client"));
  }
}

}  // namespace
