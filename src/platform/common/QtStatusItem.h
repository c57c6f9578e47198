#pragma once

#include <QIcon>
#include <QMenu>
#include <QPointer>
#include <QString>
#include <memory>

#include "platform/StatusItemService.h"
#include "platform/common/StatusItemListeners.h"

class QSystemTrayIcon;

namespace platform {

// The status item as the toolkit's tray icon. The tray icon is made on first use, and
// only in a widgets application: without one the item reports no host and no geometry,
// and setting it only records the values.
class QtStatusItem : public StatusItemService {
 public:
  QtStatusItem();
  ~QtStatusItem() override;
  QtStatusItem(const QtStatusItem&) = delete;
  QtStatusItem& operator=(const QtStatusItem&) = delete;

  bool isAvailable() override;
  // The toolkit does not say who holds the tray; backends that can tell override this.
  std::optional<TrayHost> trayHost() override { return std::nullopt; }
  void setVisible(bool visible) override;
  bool isVisible() override { return visible_; }
  void setIcon(const QIcon& icon) override;
  void setToolTip(const QString& toolTip) override;
  void setMenu(QMenu* menu) override;
  QMenu* menu() override { return menu_; }
  std::optional<Rect> geometry() override;
  std::unique_ptr<Subscription> subscribeActivations(ActivationHandler handler) override;
  void showMessage(const QString& title, const QString& message) override;

 private:
  // The tray icon, made when a widgets application runs; null otherwise.
  QSystemTrayIcon* trayIcon();

  std::unique_ptr<QSystemTrayIcon> tray_;
  bool visible_ = false;
  QIcon icon_;
  QString toolTip_;
  QPointer<QMenu> menu_;
  StatusItemListeners listeners_;
};

}  // namespace platform
