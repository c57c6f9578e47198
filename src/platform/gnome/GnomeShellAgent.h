#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QJsonValue>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <functional>
#include <optional>

class QDBusServiceWatcher;

namespace platform::gnome {

// Paneward's end of its GNOME Shell extension: the agent object the extension exports on
// the session bus (org.paneward.Shell), its calls and its signals. The agent answers only
// the process that owns org.paneward.Paneward, so this process takes that name first.
// Calls block for at most kCallTimeoutMs; the agent answers from the shell's main loop.
class GnomeShellAgent : public QObject {
  Q_OBJECT

 public:
  static constexpr const char* kService = "org.paneward.Shell";
  static constexpr const char* kPath = "/org/paneward/Shell";
  static constexpr const char* kInterface = "org.paneward.Shell";
  static constexpr int kCallTimeoutMs = 1000;
  // The version of the agent's interface this backend speaks.
  static constexpr unsigned kVersion = 1;

  explicit GnomeShellAgent(const QDBusConnection& bus, QObject* parent = nullptr);
  ~GnomeShellAgent() override;

  // Whether the agent is on the bus and answers this process.
  bool isAvailable();
  // Why it does not, for the notice and `diagnose`; empty while it does.
  QString unavailableReason();

  // The method's reply; an error message when it failed (gone, refused, timed out).
  QDBusMessage call(const QString& method, const QVariantList& arguments = {});
  // The reply's one string argument parsed as JSON; none on an error or bad JSON.
  std::optional<QJsonValue> callJson(const QString& method, const QVariantList& arguments = {});
  // The call without blocking: `done` runs on the main loop with the reply.
  void callAsync(const QString& method, const QVariantList& arguments,
                 std::function<void(const QDBusMessage&)> done);

 signals:
  void accelerator(uint action);
  void focusChanged(qulonglong window, int processIdentifier);
  void windowChanged(qulonglong window, const QString& change);
  void monitorsChanged();
  // The extension came onto the bus (the shell started or the extension was enabled again)
  // or left it: what the agent held for this process is gone then.
  void appeared();
  void vanished();

 private slots:
  void onAccelerator(uint action);
  void onFocusChanged(qulonglong window, int processIdentifier);
  void onWindowChanged(qulonglong window, const QString& change);
  void onMonitorsChanged();

 private:
  void connectSignals();
  QDBusConnection bus_;
  QDBusServiceWatcher* watcher_;
  std::optional<bool> available_;  // none until asked since the last appearance
  QString reason_;
};

}  // namespace platform::gnome
