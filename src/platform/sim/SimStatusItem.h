#pragma once

#include <QIcon>
#include <QMenu>
#include <QPointer>
#include <QStringList>

#include "platform/StatusItemService.h"
#include "platform/common/StatusItemListeners.h"

namespace platform::sim {

// The status item of the simulated desktop. It records what is set on it (the menu, so
// a test can read its actions), has a tray host unless a test takes it away, places the
// icon where a test says, and lets a test click it with a reason.
class SimStatusItem : public StatusItemService {
 public:
  SimStatusItem();
  ~SimStatusItem() override;
  SimStatusItem(const SimStatusItem&) = delete;
  SimStatusItem& operator=(const SimStatusItem&) = delete;

  void setAvailable(bool available) { available_ = available; }
  void setTrayHost(std::optional<TrayHost> host) { host_ = std::move(host); }
  // Where the host puts the icon while it is visible (none: the host reports nothing).
  void setHostGeometry(std::optional<Rect> geometry) { hostGeometry_ = geometry; }
  // A click of that kind: the listeners run at once. A hidden item, or one without a
  // host, cannot be clicked: nothing runs, and the answer is false.
  bool click(StatusItemActivation reason);

  const QIcon& icon() const { return icon_; }
  const QString& toolTip() const { return toolTip_; }
  // The texts of the menu's actions, in order (separators as empty texts); empty without
  // a menu.
  QStringList menuActionTexts() const;
  std::size_t listenerCount() const { return listeners_.size(); }

  bool isAvailable() override { return available_; }
  std::optional<TrayHost> trayHost() override { return available_ ? host_ : std::nullopt; }
  void setVisible(bool visible) override { visible_ = visible; }
  bool isVisible() override { return visible_; }
  void setIcon(const QIcon& icon) override { icon_ = icon; }
  void setToolTip(const QString& toolTip) override { toolTip_ = toolTip; }
  void setMenu(QMenu* menu) override { menu_ = menu; }
  QMenu* menu() override { return menu_; }
  std::optional<Rect> geometry() override;
  std::unique_ptr<Subscription> subscribeActivations(ActivationHandler handler) override;
  // Recorded as "title: message" while the item is visible and has a host.
  void showMessage(const QString& title, const QString& message) override {
    if (visible_ && available_) messages_ << title + QStringLiteral(": ") + message;
  }
  const QStringList& messages() const { return messages_; }

 private:
  bool available_ = true;
  std::optional<TrayHost> host_ = TrayHost{1, QStringLiteral("Simulated tray"),
                                           QStringLiteral("tray"), QStringLiteral("SimTray")};
  std::optional<Rect> hostGeometry_ = Rect(1416, 0, 24, 24);
  bool visible_ = false;
  QIcon icon_;
  QString toolTip_;
  QStringList messages_;
  QPointer<QMenu> menu_;
  StatusItemListeners listeners_;
};

}  // namespace platform::sim
