#pragma once

#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QStringList>
#include <QVariantMap>
#include <cstdint>
#include <vector>

// org.freedesktop.Notifications played on a bus connection of the test's own: it records
// every notice as it was sent and answers with ids as a notification server does (a new one,
// or the one a notice replaces). It can also refuse every call, or leave it unanswered.
class StandInNotificationService : public QDBusVirtualObject {
 public:
  struct Notice {
    QString application;
    std::uint32_t replaces = 0;
    QString icon, summary, body;
    QStringList actions;
    QVariantMap hints;
    std::int32_t expireTimeout = 0;
    std::uint32_t id = 0;  // the id it was given
  };
  enum class Answer { Normally, WithAnError, Never };

  StandInNotificationService() = default;
  ~StandInNotificationService() override;
  StandInNotificationService(const StandInNotificationService&) = delete;
  StandInNotificationService& operator=(const StandInNotificationService&) = delete;

  // Serves the object on `bus` and takes the service's name there; false when the bus
  // refuses either (its error says why).
  bool serveOn(QDBusConnection bus);
  // Gives the name and the object back.
  void stop();

  QString introspect(const QString& path) const override;
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

  // What GetCapabilities answers.
  QStringList capabilities{QStringLiteral("body")};
  Answer answer = Answer::Normally;
  std::vector<Notice> notices;
  int capabilityQueries = 0;

 private:
  QString connection_;
  std::uint32_t lastId_ = 0;
};
