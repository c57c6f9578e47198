/*
 * Carries method calls to the extension's object on the session bus and passes its D-Bus signals
 * on as Qt signals. Requests either block for the reply, as plain messages or parsed JSON, or run
 * a handler later; none of them checks first that the extension is there. The verdict on the
 * extension's version is cached until the watcher sees the bus name change hands, which also tells
 * the other services to start afresh.
 */
#include "platform/gnome/GnomeShellAgent.h"

#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

namespace platform::gnome {
namespace {

// A reply from the extension is small; anything larger is not its answer.
constexpr qsizetype kMaxReply = 1 << 20;

}  // namespace

GnomeShellAgent::GnomeShellAgent(const QDBusConnection& bus, QObject* parent)
    : QObject(parent),
      bus_(bus),
      watcher_(new QDBusServiceWatcher(QString::fromLatin1(kService), bus_,
                                       QDBusServiceWatcher::WatchForOwnerChange, this)) {
  // The name can pass straight from one owner to another, and then both signals are sent,
  // vanished() first. The cached verdict is dropped before either, so a handler that calls
  // isAvailable() gets a fresh answer.
  connect(watcher_, &QDBusServiceWatcher::serviceOwnerChanged, this,
          [this](const QString&, const QString& oldOwner, const QString& newOwner) {
            available_.reset();
            if (!oldOwner.isEmpty()) emit vanished();
            if (!newOwner.isEmpty()) emit appeared();
          });
  connectSignals();
}

GnomeShellAgent::~GnomeShellAgent() = default;

void GnomeShellAgent::connectSignals() {
  const QString service = QString::fromLatin1(kService), path = QString::fromLatin1(kPath),
                iface = QString::fromLatin1(kInterface);
  // These connections are matched by text at run time: a slot's parameter types must agree with
  // the signal's D-Bus signature (qulonglong is t, int is i), or the signal is not delivered. The
  // compiler does not check this.
  bus_.connect(service, path, iface, QStringLiteral("Accelerator"), this,
               SLOT(onAccelerator(uint)));
  bus_.connect(service, path, iface, QStringLiteral("FocusChanged"), this,
               SLOT(onFocusChanged(qulonglong, int)));
  bus_.connect(service, path, iface, QStringLiteral("WindowChanged"), this,
               SLOT(onWindowChanged(qulonglong, QString)));
  bus_.connect(service, path, iface, QStringLiteral("MonitorsChanged"), this,
               SLOT(onMonitorsChanged()));
}

bool GnomeShellAgent::isAvailable() {
  if (available_) return *available_;
  const QDBusMessage reply = call(QStringLiteral("GetVersion"));
  if (reply.type() != QDBusMessage::ReplyMessage) {
    reason_ = reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown")
                  ? QStringLiteral("the Paneward extension is not running in GNOME Shell")
                  : QStringLiteral("the Paneward extension does not answer: %1")
                        .arg(reply.errorMessage().left(200));
    // Not remembered: the extension may come at any moment, and its appearance is told.
    return false;
  }
  const QVariantList args = reply.arguments();
  // An empty reply or one that is not a number counts as version 0, which differs from kVersion
  // and is refused below.
  const unsigned version = args.isEmpty() ? 0 : args.first().toUInt();
  if (version != kVersion) {
    reason_ = QStringLiteral(
                  "the Paneward extension in GNOME Shell is version %1, this Paneward "
                  "needs version %2; run `paneward setup` and log in again")
                  .arg(version)
                  .arg(kVersion);
    // Remembered, unlike a failed call: only a new owner of the name could bring another version,
    // and that resets the verdict.
    available_ = false;
    return false;
  }
  reason_.clear();
  available_ = true;
  return true;
}

QString GnomeShellAgent::unavailableReason() {
  // Called for its effect on reason_: it asks again, or leaves the text that belongs to the cached
  // verdict.
  isAvailable();
  return reason_;
}

QDBusMessage GnomeShellAgent::call(const QString& method, const QVariantList& arguments) {
  QDBusMessage message =
      QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                     QString::fromLatin1(kInterface), method);
  message.setArguments(arguments);
  // Blocks this thread without running its event loop. Failure comes back as an error message
  // rather than an exception, so callers test type() before they read arguments.
  return bus_.call(message, QDBus::Block, kCallTimeoutMs);
}

std::optional<QJsonValue> GnomeShellAgent::callJson(const QString& method,
                                                    const QVariantList& arguments) {
  const QDBusMessage reply = call(method, arguments);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1)
    return std::nullopt;
  const QByteArray text = reply.arguments().first().toString().toUtf8();
  // The limit is 1048576 bytes of UTF-8, checked before any parsing.
  if (text.size() > kMaxReply) return std::nullopt;
  // The document wraps the value so that a bare null or object parses alike.
  QJsonParseError error;
  // The text null becomes [null] and gives a JSON null, which callers can tell from no answer.
  // Empty text becomes [] and "1,2" becomes [1,2]; the size check below refuses both.
  const QJsonDocument document =
      QJsonDocument::fromJson(QByteArray("[") + text + QByteArray("]"), &error);
  if (error.error != QJsonParseError::NoError || !document.isArray() ||
      document.array().size() != 1)
    return std::nullopt;
  return document.array().first();
}

void GnomeShellAgent::callAsync(const QString& method, const QVariantList& arguments,
                                std::function<void(const QDBusMessage&)> done) {
  QDBusMessage message =
      QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                     QString::fromLatin1(kInterface), method);
  message.setArguments(arguments);
  // The watcher belongs to this agent: if the agent is destroyed before the reply, `done` never
  // runs. An error or a timeout does run it, with an error message.
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(message, kCallTimeoutMs), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this,
          [done = std::move(done)](QDBusPendingCallWatcher* finished) {
            // Deleted later because the watcher is still emitting its signal and its reply is read
            // next.
            finished->deleteLater();
            if (done) done(finished->reply());
          });
}

void GnomeShellAgent::onAccelerator(uint action) { emit accelerator(action); }

void GnomeShellAgent::onFocusChanged(qulonglong window, int processIdentifier) {
  emit focusChanged(window, processIdentifier);
}

void GnomeShellAgent::onWindowChanged(qulonglong window, const QString& change) {
  emit windowChanged(window, change);
}

void GnomeShellAgent::onMonitorsChanged() { emit monitorsChanged(); }

}  // namespace platform::gnome
