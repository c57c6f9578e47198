#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QStringList>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "platform/KeyGrabService.h"

namespace platform::kwin {

class KWinBridge;

// Global shortcuts through the compositor's shortcut daemon (org.kde.kglobalaccel, inside
// kwin_wayland): each grabbed combination is an action of Paneward's own component, which
// System Settings lists and can bind to another key. The daemon answers a registration with
// the keys it gave, none when another component holds the combination; a press reaches the
// component's globalShortcutPressed signal and never the focused client. After a compositor
// restart every held combination is registered again.
class KWinKeyGrabs : public QObject, public KeyGrabService {
  Q_OBJECT

 public:
  static constexpr const char* kComponent = "paneward";

  KWinKeyGrabs(QDBusConnection bus, KWinBridge& bridge);
  ~KWinKeyGrabs() override;

  GrabResult grab(KeyCombination combination) override;
  void release(KeyCombination combination) override;
  std::unique_ptr<Subscription> subscribePresses(PressHandler handler) override;
  std::unique_ptr<Subscription> subscribeMappingChanges(std::function<void()> handler) override;
  bool isHeldByAnotherProgram(KeyCombination combination) override;
  bool isHeldByRunningInstance(KeyCombination combination) override;

  // The toolkit key (key and modifiers in one number) of a combination; none for a key the
  // toolkit has no name for.
  static std::optional<int> qtKeyOf(KeyCombination combination);
  // The action's name in the component: the combination's portable text ("Alt+1").
  static QString actionName(int qtKey);

 private slots:
  void shortcutPressed(const QString& component, const QString& action, qlonglong timestamp);

 private:
  class Entry;
  struct Handlers {
    std::map<int, PressHandler> presses;
    std::map<int, std::function<void()>> mapping;
    int next = 1;
  };

  QStringList actionId(int qtKey) const;
  bool registerKey(int qtKey);
  void registerAgain();

  QDBusConnection bus_;
  std::map<QString, KeyCombination> held_;  // by action name
  std::shared_ptr<Handlers> handlers_ = std::make_shared<Handlers>();
};

}  // namespace platform::kwin
