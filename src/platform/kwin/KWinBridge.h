#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QTimer>
#include <optional>
#include <vector>

#include "platform/WindowService.h"
#include "platform/kwin/KWinWindowRecord.h"

class QDBusServiceWatcher;

namespace platform::kwin {

// Paneward's end of the exchange with its KWin script. The script calls out to the object
// served here (a script can export nothing): it reports the windows, the active window and
// the outputs, and keeps one call to `next` outstanding, which is answered with the
// commands queued for it. Only the compositor's own connection is answered; any other
// caller gets AccessDenied. When the compositor restarts, the script is loaded again.
class KWinBridge : public QDBusVirtualObject {
  Q_OBJECT

 public:
  // The name the script calls: Paneward's own on the session bus.
  static constexpr const char* kServiceName = "org.paneward.Paneward";
  static constexpr const char* kObjectPath = "/org/paneward/Paneward/KWin";
  static constexpr const char* kInterface = "org.paneward.Paneward.KWin";

  explicit KWinBridge(QDBusConnection bus);
  ~KWinBridge() override;

  // Serves the object, loads the script and waits up to `timeoutMs` for its first report.
  // False, with `error` set, when the compositor is not there or refused the script.
  bool start(int timeoutMs, QString* error);
  // Unloads the script and stops serving.
  void stop();

  // Whether the script has reported since the compositor (re)started.
  bool isReady() const { return ready_; }
  // 5 or 6: the scripting generation the script found; 0 before its first report.
  int apiGeneration() const { return api_; }

  const KWinWindowRecord* window(WindowId id) const;
  const KWinWindowRecord* activeWindow() const { return window(active_); }
  // The windows in the order the compositor first reported them.
  std::vector<const KWinWindowRecord*> windows() const;
  const std::vector<KWinOutputRecord>& outputs() const { return outputs_; }
  // The windows of `pid` that were active, the latest first.
  std::vector<WindowId> activationHistory(std::int32_t pid) const;

  // Asks the script to set the window's frame; the answer comes as moveAnswered with the
  // number returned, or with `request` when one is given (a request sent again).
  int requestMoveResize(WindowId id, const Rect& frame, int request = 0);
  void requestActivate(WindowId id);
  // Asks the script to place the next window of `pid` titled `caption` (any title when
  // empty) that opens within a few seconds beside the pointer, and to focus it.
  void requestPlaceNext(std::int32_t pid, const QString& caption);

  QString introspect(const QString& path) const override;
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

 signals:
  // A window came or changed; `previous` is its frame before (none for a new one).
  void windowChanged(platform::WindowId id, std::optional<Rect> previous);
  void windowRemoved(platform::WindowId id);
  void activeChanged();
  void outputsChanged();
  // The script set the frame of request `request`; `frame` is what it read back at once
  // (a Wayland client's new size comes later, as windowChanged), none when refused.
  void moveAnswered(int request, std::optional<Rect> frame);
  // The compositor came back after a restart and the script reported again.
  void restarted();

 private:
  void compositorOwnerChanged(const QString& owner);
  bool loadScript(QString* error);
  void answerPoll();
  void queue(QJsonObject command);
  void hello(const QJsonObject& report);
  void updateWindow(const QJsonObject& report);
  void removeWindow(const QString& key);
  void setActive(const QString& key);
  void setOutputs(const QJsonArray& report);

  QDBusConnection bus_;
  QDBusServiceWatcher* watcher_ = nullptr;
  QString compositor_;  // the unique name that owns org.kde.KWin
  QString scriptPath_;
  bool serving_ = false;
  bool ownsName_ = false;
  bool ready_ = false;
  bool restarting_ = false;
  int api_ = 0;
  QHash<QString, WindowId> ids_;
  std::vector<KWinWindowRecord> windows_;
  std::vector<KWinOutputRecord> outputs_;
  std::vector<WindowId> history_;  // activations, the latest last
  WindowId active_ = 0;
  QString activeKey_;  // the compositor's id of the active window, known or not yet
  WindowId nextId_ = 1;
  int nextRequest_ = 1;
  QJsonArray queued_;
  std::optional<QDBusMessage> poll_;
  QTimer keepAlive_;
  QTimer reload_;
};

}  // namespace platform::kwin
