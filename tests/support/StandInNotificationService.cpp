/*
 * Answers desktop notification calls on a given bus in place of a real notification service.
 * serveOn() puts the object and the service name on the bus and keeps just the connection's name,
 * which stop() uses to withdraw both. Each incoming call reaches handleMessage(), which builds a
 * reply by member name, then lets `answer` decide whether that reply, an error or silence goes
 * back.
 */
#include "StandInNotificationService.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");

}  // namespace

StandInNotificationService::~StandInNotificationService() { stop(); }

bool StandInNotificationService::serveOn(QDBusConnection bus) {
  stop();
  // The object comes before the name, so a client that sees the name appear already finds
  // something at the path.
  if (!bus.registerVirtualObject(kPath, this)) return false;
  // Set before the name is requested: if that fails, stop() still unregisters the object.
  connection_ = bus.name();
  return bus.registerService(kService);
}

void StandInNotificationService::stop() {
  if (connection_.isEmpty()) return;
  QDBusConnection bus(connection_);
  bus.unregisterService(kService);
  bus.unregisterObject(kPath);
  connection_.clear();
}

QString StandInNotificationService::introspect(const QString&) const {
  return QStringLiteral(
      "<interface name=\"org.freedesktop.Notifications\">"
      "<method name=\"Notify\"><arg type=\"s\" direction=\"in\"/>"
      "<arg type=\"u\" direction=\"in\"/><arg type=\"s\" direction=\"in\"/>"
      "<arg type=\"s\" direction=\"in\"/><arg type=\"s\" direction=\"in\"/>"
      "<arg type=\"as\" direction=\"in\"/><arg type=\"a{sv}\" direction=\"in\"/>"
      "<arg type=\"i\" direction=\"in\"/><arg type=\"u\" direction=\"out\"/></method>"
      "<method name=\"GetCapabilities\"><arg type=\"as\" direction=\"out\"/></method>"
      "<method name=\"GetServerInformation\"><arg type=\"s\" direction=\"out\"/>"
      "<arg type=\"s\" direction=\"out\"/><arg type=\"s\" direction=\"out\"/>"
      "<arg type=\"s\" direction=\"out\"/></method>"
      "</interface>");
}

bool StandInNotificationService::handleMessage(const QDBusMessage& message,
                                               const QDBusConnection& connection) {
  const QVariantList args = message.arguments();
  QVariantList reply;
  // The signature guarantees eight arguments of these types, which the fixed indexes below rely
  // on.
  if (message.member() == QLatin1String("Notify") && message.signature() == "susssasa{sv}i") {
    Notice notice;
    notice.application = args[0].toString();
    notice.replaces = args[1].toUInt();
    notice.icon = args[2].toString();
    notice.summary = args[3].toString();
    notice.body = args[4].toString();
    notice.actions = args[5].toStringList();
    notice.hints = qdbus_cast<QVariantMap>(args[6]);
    notice.expireTimeout = args[7].toInt();
    // With lastId_ at 4, replaces 0 yields 5, while replaces 2 yields 2 and leaves lastId_ alone.
    notice.id = notice.replaces != 0 ? notice.replaces : ++lastId_;
    if (answer == Answer::Normally) notices.push_back(notice);
    reply << QVariant::fromValue(notice.id);
  } else if (message.member() == QLatin1String("GetCapabilities")) {
    ++capabilityQueries;
    reply << capabilities;
  } else if (message.member() == QLatin1String("GetServerInformation")) {
    reply << QStringLiteral("stand-in") << QStringLiteral("Paneward tests") << QStringLiteral("1")
          << QStringLiteral("1.2");
  } else {
    return false;
  }
  switch (answer) {
    case Answer::Normally:
      return connection.send(message.createReply(reply));
    case Answer::WithAnError:
      return connection.send(
          message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.Failed"),
                                   QStringLiteral("refused by the test")));
    case Answer::Never:
      // Claiming the call as handled keeps Qt from sending its own error, so the caller gets no
      // reply.
      return true;
  }
  return false;
}
