/*
 * Puts one method on the session bus and passes its checked arguments to the handler, whose bool
 * is the reply. Registration exports the object and then claims the name; `serving_` is set only
 * when both succeed, and `unregister` relies on it. Each incoming call reaches `handleMessage`,
 * which leaves foreign interfaces to the toolkit, answers a malformed call with an error that says
 * what was wrong, and runs the handler only after `checkedArguments` has accepted the dictionary.
 */
#include "app/ScriptingService.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusReply>
#include <QDBusVariant>
#include <QFile>
#include <cstdio>

#include "system/Log.h"

namespace {

QString text(const char* latin1) { return QString::fromLatin1(latin1); }

// The D-Bus type of a value taken out of a variant, for the error text.
QString typeOf(const QVariant& value) {
  // Containers and structures arrive as an unconverted `QDBusArgument`, which knows its own
  // signature; a plain value is looked up by its meta type, so an int gives "i". A type without a
  // signature gives "?".
  if (value.metaType() == QMetaType::fromType<QDBusArgument>()) {
    return value.value<QDBusArgument>().currentSignature();
  }
  const char* signature = QDBusMetaType::typeToSignature(value.metaType());
  return signature ? text(signature) : QStringLiteral("?");
}

// Checks one value of the caller's dictionary under one of our keys into `out`.
bool checkName(const QString& key, const QVariant& value, QVariantMap* out, QString* error) {
  // `out` holds just the keys accepted so far, so a key found in it is a repeat. Without this test
  // the later value would silently replace the earlier one.
  if (out->contains(key)) {
    *error = key + QStringLiteral(" is given more than once");
    return false;
  }
  if (value.metaType() != QMetaType::fromType<QString>()) {
    *error = key + QStringLiteral(" must be a string (type 's'), not of type '") + typeOf(value) +
             QStringLiteral("'");
    return false;
  }
  const QString name = value.toString();
  if (!WindowStateNameRule::fitsLimit(name)) {
    *error = key + QStringLiteral(" is longer than %1 bytes").arg(ScriptingService::kMaxNameBytes);
    return false;
  }
  out->insert(key, name);
  return true;
}

// The arguments of a call, checked: one a{sv} dictionary whose entries under our keys are
// strings of a bounded size. The entries are walked one by one, so that a key the caller
// repeats is seen and no entry escapes the check.
bool checkedArguments(const QDBusMessage& message, QVariantMap* out, QString* error) {
  const QString signature = message.signature();
  // Compared as a whole, so a second argument or a dictionary of type a{ss} is refused too. An
  // empty signature means a call without arguments.
  if (signature != QStringLiteral("a{sv}")) {
    *error = text(ScriptingService::kMethodName) +
             QStringLiteral(
                 " takes one argument, a dictionary of type a{sv} with the string %1 "
                 "(and optionally the string %2); it was called with ")
                 .arg(text(ScriptingService::kWindowStateNameKey),
                      text(ScriptingService::kApplicationNameKey)) +
             (signature.isEmpty()
                  ? QStringLiteral("no argument")
                  : QStringLiteral("arguments of type '") + signature + QStringLiteral("'"));
    return false;
  }
  const QVariant first = message.arguments().value(0);
  if (first.metaType() != QMetaType::fromType<QDBusArgument>()) {
    // The toolkit hands a received dictionary over unconverted; anything else is not one.
    *error = QStringLiteral("the argument could not be read as a dictionary");
    return false;
  }
  const QDBusArgument dictionary = first.value<QDBusArgument>();
  dictionary.beginMap();
  bool ok = true;
  // Stops at the first bad entry, with `error` set and perhaps earlier entries left in `out`, so
  // `out` counts only when the result is true. Entries under other keys are read to move on and
  // then dropped. Neither key's presence is tested: an empty dictionary passes, and the handler
  // gets an empty map.
  while (ok && !dictionary.atEnd()) {
    QString key;
    QDBusVariant value;
    dictionary.beginMapEntry();
    dictionary >> key >> value;
    dictionary.endMapEntry();
    if (key == text(ScriptingService::kWindowStateNameKey) ||
        key == text(ScriptingService::kApplicationNameKey)) {
      ok = checkName(key, value.variant(), out, error);
    }
  }
  dictionary.endMap();
  return ok;
}

}  // namespace

ScriptingService::ScriptingService(Handler handler, QObject* parent)
    : QDBusVirtualObject(parent), handler_(std::move(handler)) {}

ScriptingService::~ScriptingService() { unregister(); }

ScriptingService::Registration ScriptingService::registerOnSessionBus() {
  return registerOn(QDBusConnection::sessionBus());
}

ScriptingService::Registration ScriptingService::registerOn(const QDBusConnection& connection) {
  // A repeated call changes nothing, even when it names another connection.
  if (serving_) return Registration::Registered;
  if (!connection.isConnected()) {
    Log::error(logcat::app(), QStringLiteral("No D-Bus session bus (%1); scripting is unavailable")
                                  .arg(connection.lastError().message()));
    return Registration::Unavailable;
  }
  // A copy refers to the same underlying connection; it is needed because registering is not
  // const.
  QDBusConnection bus = connection;
  // The object first, so that a call made as soon as the name is ours finds it.
  if (!bus.registerVirtualObject(text(kObjectPath), this, QDBusConnection::SingleNode)) {
    Log::error(logcat::app(),
               QStringLiteral("The object %1 is taken on the session bus; scripting is unavailable")
                   .arg(text(kObjectPath)));
    return Registration::Unavailable;
  }
  const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply =
      bus.interface()->registerService(text(kServiceName),
                                       QDBusConnectionInterface::DontQueueService,
                                       QDBusConnectionInterface::DontAllowReplacement);
  // Without queueing, the name is either ours at once or not at all. The connection's name is kept
  // so that `unregister` can find the same connection again.
  if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered) {
    connectionName_ = bus.name();
    serving_ = true;
    return Registration::Registered;
  }
  // The object is withdrawn first, so that a failed attempt leaves nothing exported. A valid reply
  // other than success means that the name has another owner; after an invalid one the bus is
  // asked whether somebody owns it, and only if not is the failure logged as a refusal.
  bus.unregisterObject(text(kObjectPath));
  if (reply.isValid() || bus.interface()->isServiceRegistered(text(kServiceName)).value()) {
    return Registration::AlreadyRunning;
  }
  Log::error(logcat::app(),
             QStringLiteral("The session bus refused the name %1 (%2); scripting is unavailable")
                 .arg(text(kServiceName), reply.error().message()));
  return Registration::Unavailable;
}

void ScriptingService::unregister() {
  // Makes a second call harmless, such as the destructor's after an explicit one, and keeps an
  // instance that never got the name from releasing it.
  if (!serving_) return;
  serving_ = false;
  QDBusConnection bus(connectionName_);
  if (!bus.isConnected()) return;
  bus.unregisterObject(text(kObjectPath));
  bus.interface()->unregisterService(text(kServiceName));
}

int ScriptingService::reportAlreadyRunning() {
  std::fputs("Paneward is already running.\n", stderr);
  std::fflush(stderr);
  return 0;
}

QString ScriptingService::interfaceXml() {
  // Read once and kept, an empty result included. Only the stretch from the first interface tag
  // through the last closing one is returned, because the toolkit supplies the surrounding node
  // itself. A missing tag gives an empty string.
  static const QString xml = [] {
    QFile file(QStringLiteral(":/dbus/org.paneward.Paneward.xml"));
    if (!file.open(QIODevice::ReadOnly)) return QString();
    const QString all = QString::fromUtf8(file.readAll());
    const qsizetype begin = all.indexOf(QStringLiteral("<interface "));
    const QString end = QStringLiteral("</interface>");
    const qsizetype last = all.lastIndexOf(end);
    if (begin < 0 || last < begin) return QString();
    return all.mid(begin, last + end.size() - begin) + QLatin1Char('\n');
  }();
  return xml;
}

QString ScriptingService::introspect(const QString& path) const {
  return path == text(kObjectPath) ? interfaceXml() : QString();
}

bool ScriptingService::handleMessage(const QDBusMessage& message,
                                     const QDBusConnection& connection) {
  // False hands the message back to the toolkit; true means that it was dealt with here.
  if (message.type() != QDBusMessage::MethodCallMessage) return false;
  const QString interface = message.interface();
  const bool ours = interface == text(kInterfaceName);
  // Introspection, peer and property calls are the toolkit's to answer.
  if (!ours && !(interface.isEmpty() && message.member() == text(kMethodName))) return false;
  QDBusMessage reply;
  if (message.member() != text(kMethodName)) {
    reply = message.createErrorReply(
        QDBusError::UnknownMethod,
        QStringLiteral("The interface %1 has no method of that name; its one method is %2")
            .arg(text(kInterfaceName), text(kMethodName)));
  } else {
    QVariantMap arguments;
    QString error;
    if (checkedArguments(message, &arguments, &error)) {
      // Without a handler the caller gets false as a normal reply, not an error.
      const bool found = handler_ ? handler_(arguments) : false;
      reply = message.createReply(QVariant(found));
    } else {
      reply = message.createErrorReply(QDBusError::InvalidArgs, error);
    }
  }
  // A caller may ask for no reply; the handler has run by then, and the message still counts as
  // handled.
  if (message.isReplyRequired()) connection.send(reply);
  return true;
}
