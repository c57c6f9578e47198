#include "platform/common/FreedesktopNotifications.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QStringList>
#include <QVariantMap>
#include <map>
#include <optional>

#include "platform/LogCategories.h"
#include "platform/Platform.h"

namespace platform {
namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kApplicationName = QStringLiteral("Paneward");
const QString kIcon = QStringLiteral(PANEWARD_BUNDLE_ID);

// The characters that start markup (&, <, >) written as entities.
QString markupEscaped(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (const QChar c : text) {
    switch (c.unicode()) {
      case '&':
        out += QLatin1String("&amp;");
        break;
      case '<':
        out += QLatin1String("&lt;");
        break;
      case '>':
        out += QLatin1String("&gt;");
        break;
      default:
        out += c;
    }
  }
  return out;
}

void logInfo(const QString& line) {
  Platform::current().log().log(logcat::system(), LogLevel::Info, line);
}

}  // namespace

struct FreedesktopNotifications::State {
  struct Waiting {
    Notification notification;
    ShownHandler done;
  };

  Fallback fallback;
  Connection connection;
  int deadlineMs = 0;
  // The unique bus name of the service instance that gave the ids; another instance knows
  // none of them.
  QString server;
  std::map<QString, quint32> shown;  // topic → the id of its notice on the screen
  // The topics with a notice on its way, each with the newest one that waits for it.
  std::map<QString, std::optional<Waiting>> underWay;
};

namespace {

using State = FreedesktopNotifications::State;

// Sends `message` and runs `answered` on the main thread with the reply, an error or the
// deadline's error; never before this returns.
void call(const QDBusConnection& bus, const QDBusMessage& message, int deadlineMs,
          std::function<void(const QDBusMessage& reply)> answered) {
  auto* watcher =
      new QDBusPendingCallWatcher(bus.asyncCall(message, deadlineMs), QCoreApplication::instance());
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                   [watcher, answered = std::move(answered)] {
                     watcher->deleteLater();
                     answered(watcher->reply());
                   });
}

// The status item's balloon; false when the item cannot show one.
bool showBesideStatusItem(State& state, const Notification& notification, const QString& why) {
  StatusItemService& item = state.fallback();
  if (!item.isVisible() || !item.isAvailable()) {
    logInfo(QStringLiteral("No notification service took a notice (%1) and there is no tray "
                           "icon to show it beside")
                .arg(why));
    return false;
  }
  logInfo(QStringLiteral("No notification service took a notice (%1); it shows beside the tray "
                         "icon")
              .arg(why));
  item.showMessage(notification.summary, notification.body);
  return true;
}

QString errorOf(const QDBusMessage& reply) {
  return reply.errorName().isEmpty() ? QStringLiteral("no answer") : reply.errorName();
}

void send(const std::shared_ptr<State>& state, const Notification& notification,
          FreedesktopNotifications::ShownHandler done);

// The notice's outcome is known: its caller hears, then the one that waited for it goes.
void finish(const std::shared_ptr<State>& state, const QString& topic,
            const FreedesktopNotifications::ShownHandler& done, bool shown) {
  if (done) done(shown);
  const auto it = state->underWay.find(topic);
  if (it == state->underWay.end()) return;
  if (!it->second) {
    state->underWay.erase(it);
    return;
  }
  State::Waiting next = std::move(*it->second);
  it->second.reset();
  send(state, next.notification, next.done);
}

void send(const std::shared_ptr<State>& state, const Notification& notification,
          FreedesktopNotifications::ShownHandler done) {
  const QDBusConnection bus = state->connection();
  const std::weak_ptr<State> weak = state;
  if (!bus.isConnected()) {
    if (!QCoreApplication::instance()) {
      finish(state, notification.topic, done,
             showBesideStatusItem(*state, notification, QStringLiteral("no session bus")));
      return;
    }
    // Told on the loop's next turn, as an answer from the bus would be.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [weak, notification, done] {
          if (const std::shared_ptr<State> s = weak.lock())
            finish(s, notification.topic, done,
                   showBesideStatusItem(*s, notification, QStringLiteral("no session bus")));
        },
        Qt::QueuedConnection);
    return;
  }
  const QDBusMessage ask =
      QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("GetCapabilities"));
  call(bus, ask, state->deadlineMs, [weak, bus, notification, done](const QDBusMessage& reply) {
    const std::shared_ptr<State> s = weak.lock();
    if (!s) return;
    if (reply.type() != QDBusMessage::ReplyMessage) {
      finish(s, notification.topic, done, showBesideStatusItem(*s, notification, errorOf(reply)));
      return;
    }
    const QStringList capabilities = reply.arguments().value(0).toStringList();
    // The ids of a service that went mean nothing to the one that answers now.
    if (reply.service() != s->server) {
      s->shown.clear();
      s->server = reply.service();
    }
    const auto previous = s->shown.find(notification.topic);
    const quint32 replaces = previous == s->shown.end() ? 0 : previous->second;
    QDBusMessage message =
        QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("Notify"));
    message << kApplicationName << replaces << kIcon << notification.summary
            << (capabilities.contains(QLatin1String("body-markup"))
                    ? markupEscaped(notification.body)
                    : notification.body)
            << QStringList()
            << QVariantMap{{QStringLiteral("desktop-entry"), QStringLiteral(PANEWARD_BUNDLE_ID)}}
            << qint32(-1);
    call(bus, message, s->deadlineMs, [weak, notification, done](const QDBusMessage& answer) {
      const std::shared_ptr<State> s2 = weak.lock();
      if (!s2) return;
      const QVariant id = answer.arguments().value(0);
      if (answer.type() != QDBusMessage::ReplyMessage || id.metaType().id() != QMetaType::UInt) {
        finish(s2, notification.topic, done,
               showBesideStatusItem(*s2, notification, errorOf(answer)));
        return;
      }
      if (answer.service() == s2->server) s2->shown[notification.topic] = id.toUInt();
      finish(s2, notification.topic, done, true);
    });
  });
}

}  // namespace

FreedesktopNotifications::FreedesktopNotifications(Fallback fallback, Connection connection,
                                                   std::chrono::milliseconds deadline)
    : state_(std::make_shared<State>()) {
  state_->fallback = std::move(fallback);
  state_->connection =
      connection ? std::move(connection) : Connection([] { return QDBusConnection::sessionBus(); });
  state_->deadlineMs = static_cast<int>(deadline.count());
}

FreedesktopNotifications::~FreedesktopNotifications() = default;

void FreedesktopNotifications::notify(const Notification& notification, ShownHandler done) {
  const auto it = state_->underWay.find(notification.topic);
  if (it != state_->underWay.end()) {
    // Only the newest notice of a topic waits: an older waiting one is never shown.
    if (it->second && it->second->done) it->second->done(false);
    it->second = State::Waiting{notification, std::move(done)};
    return;
  }
  state_->underWay.emplace(notification.topic, std::nullopt);
  send(state_, notification, std::move(done));
}

}  // namespace platform
