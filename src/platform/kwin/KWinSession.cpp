/*
 * Answers questions about the session before a backend exists: two quick checks for Wayland and
 * for KWin on the bus, and a query for the compositor's version. It keeps no state, so the calls
 * may come in any order.
 */
#include "platform/kwin/KWinSession.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QRegularExpression>

namespace platform::kwin {

bool KWinSession::isWayland() {
  return qgetenv("XDG_SESSION_TYPE") == "wayland" || !qgetenv("WAYLAND_DISPLAY").isEmpty();
}

bool KWinSession::compositorOnBus() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  // Without a connection, bus.interface() is null, so this check must come first.
  if (!bus.isConnected()) return false;
  const QDBusReply<bool> reply =
      bus.interface()->isServiceRegistered(QStringLiteral("org.kde.KWin"));
  return reply.isValid() && reply.value();
}

QString KWinSession::compositorVersion() {
  const QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.kde.KWin"), QStringLiteral("/KWin"), QStringLiteral("org.kde.KWin"),
      QStringLiteral("supportInformation"));
  QDBusMessage ask = call;
  ask.setAutoStartService(false);
  const QDBusReply<QString> info = QDBusConnection::sessionBus().call(ask, QDBus::Block, 3000);
  if (!info.isValid()) return {};
  // MultilineOption lets ^ match inside the long text: a line "KWin version: 5.27.5" yields
  // "5.27.5".
  static const QRegularExpression version(QStringLiteral("^KWin version: *([0-9][0-9.]*)"),
                                          QRegularExpression::MultilineOption);
  const QRegularExpressionMatch match = version.match(info.value());
  return match.hasMatch() ? match.captured(1) : QString();
}

}  // namespace platform::kwin
