// A status notifier watcher on the session bus: owns org.kde.StatusNotifierWatcher, keeps the
// list of registered items (dropping an item whose service leaves the bus) and says that a
// host is registered, so that a toolkit exports its tray icon over D-Bus instead of
// embedding it in an XEmbed tray. Prints "ready" once it owns the name, "registered ITEM" and
// "unregistered ITEM" as items come and go, and "error TEXT" when it cannot start.
//
//   status-notifier-watcher
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusServiceWatcher>
#include <QObject>
#include <QStringList>
#include <cstdio>

namespace {

void say(const QString& line) {
  std::printf("%s\n", qPrintable(line));
  std::fflush(stdout);
}

class StatusNotifierWatcher : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
  Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ registeredStatusNotifierItems)
  Q_PROPERTY(bool IsStatusNotifierHostRegistered READ isStatusNotifierHostRegistered)
  Q_PROPERTY(int ProtocolVersion READ protocolVersion)

 public:
  explicit StatusNotifierWatcher(const QDBusConnection& bus)
      : services_(QString(), bus, QDBusServiceWatcher::WatchForUnregistration) {
    connect(&services_, &QDBusServiceWatcher::serviceUnregistered, this,
            &StatusNotifierWatcher::serviceGone);
  }

  QStringList registeredStatusNotifierItems() const { return items_; }
  // The test itself stands in for the host that shows the items.
  bool isStatusNotifierHostRegistered() const { return true; }
  int protocolVersion() const { return 0; }

 public slots:
  // `serviceOrPath` is the item's bus name (its object is then /StatusNotifierItem), or an
  // object path on the caller's own connection.
  void RegisterStatusNotifierItem(const QString& serviceOrPath) {
    const bool isPath = serviceOrPath.startsWith(QLatin1Char('/'));
    const QString service = isPath ? message().service() : serviceOrPath;
    const QString path = isPath ? serviceOrPath : QStringLiteral("/StatusNotifierItem");
    const QString item = service + path;
    if (service.isEmpty() || items_.contains(item)) return;
    items_.append(item);
    services_.addWatchedService(service);
    say(QStringLiteral("registered ") + item);
    emit StatusNotifierItemRegistered(item);
  }
  void RegisterStatusNotifierHost(const QString& service) {
    Q_UNUSED(service);
    emit StatusNotifierHostRegistered();
  }

 signals:
  void StatusNotifierItemRegistered(const QString& item);
  void StatusNotifierItemUnregistered(const QString& item);
  void StatusNotifierHostRegistered();
  void StatusNotifierHostUnregistered();

 private:
  void serviceGone(const QString& service) {
    services_.removeWatchedService(service);
    const QString prefix = service + QLatin1Char('/');
    for (qsizetype i = items_.size() - 1; i >= 0; --i) {
      if (!items_[i].startsWith(prefix)) continue;
      const QString item = items_.takeAt(i);
      say(QStringLiteral("unregistered ") + item);
      emit StatusNotifierItemUnregistered(item);
    }
  }

  QStringList items_;
  QDBusServiceWatcher services_;
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    say(QStringLiteral("error no session bus: %1").arg(bus.lastError().message()));
    return 2;
  }
  StatusNotifierWatcher watcher(bus);
  if (!bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), &watcher,
                          QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals |
                              QDBusConnection::ExportAllProperties)) {
    say(QStringLiteral("error cannot export the watcher: %1").arg(bus.lastError().message()));
    return 2;
  }
  if (!bus.registerService(QStringLiteral("org.kde.StatusNotifierWatcher"))) {
    say(QStringLiteral("error cannot own the name: %1").arg(bus.lastError().message()));
    return 2;
  }
  say(QStringLiteral("ready"));
  return QCoreApplication::exec();
}

#include "status-notifier-watcher.moc"
