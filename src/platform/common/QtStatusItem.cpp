/*
 * Shows the status item through the toolkit's tray icon, which is made on first need and only in a
 * widgets application. Setters store their value and also pass it to the icon if there is one, so
 * values set too early are applied when the icon is made. Clicks travel from the icon through
 * reasonOf to the subscribed listeners.
 */
#include "platform/common/QtStatusItem.h"

#include <QApplication>
#include <QMenu>
#include <QSystemTrayIcon>

#include "platform/DevicePixelRatio.h"

namespace platform {
namespace {

StatusItemActivation reasonOf(QSystemTrayIcon::ActivationReason reason) {
  switch (reason) {
    case QSystemTrayIcon::Trigger:
      return StatusItemActivation::Trigger;
    case QSystemTrayIcon::Context:
      return StatusItemActivation::Context;
    case QSystemTrayIcon::MiddleClick:
      return StatusItemActivation::MiddleClick;
    case QSystemTrayIcon::DoubleClick:
      return StatusItemActivation::DoubleClick;
    default:
      return StatusItemActivation::Unknown;
  }
}

// A widgets application on a toolkit plugin that can show a tray icon: the headless
// plugins have no tray (and the toolkit complains when asked for one there).
bool widgetsApplication() {
  // Also false before the application object exists, since the cast of a null pointer gives null.
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return false;
  const QString plugin = QGuiApplication::platformName();
  return plugin != QLatin1String("offscreen") && plugin != QLatin1String("minimal");
}

}  // namespace

QtStatusItem::QtStatusItem() = default;
QtStatusItem::~QtStatusItem() = default;

// Returns null while no icon can be made, and tries again at the next call, so callers must check
// the result. Once made, the icon is kept and returned as it is.
QSystemTrayIcon* QtStatusItem::trayIcon() {
  if (tray_ || !widgetsApplication()) return tray_.get();
  tray_ = std::make_unique<QSystemTrayIcon>();
  tray_->setIcon(icon_);
  tray_->setToolTip(toolTip_);
  // The icon does not take ownership of the menu, so the menu's owner must keep it alive while it
  // is set here.
  tray_->setContextMenu(menu_);
  QObject::connect(
      tray_.get(), &QSystemTrayIcon::activated,
      [this](QSystemTrayIcon::ActivationReason reason) { listeners_.notify(reasonOf(reason)); });
  return tray_.get();
}

bool QtStatusItem::isAvailable() {
  return widgetsApplication() && QSystemTrayIcon::isSystemTrayAvailable();
}

void QtStatusItem::setVisible(bool visible) {
  visible_ = visible;
  if (QSystemTrayIcon* tray = trayIcon()) tray->setVisible(visible);
}

void QtStatusItem::setIcon(const QIcon& icon) {
  icon_ = icon;
  if (QSystemTrayIcon* tray = trayIcon()) tray->setIcon(icon);
}

void QtStatusItem::setToolTip(const QString& toolTip) {
  toolTip_ = toolTip;
  if (QSystemTrayIcon* tray = trayIcon()) tray->setToolTip(toolTip);
}

void QtStatusItem::setMenu(QMenu* menu) {
  menu_ = menu;
  if (QSystemTrayIcon* tray = trayIcon()) tray->setContextMenu(menu);
}

// Reads tray_ directly, so asking for the place never creates an icon.
std::optional<Rect> QtStatusItem::geometry() {
  if (!tray_ || !visible_) return std::nullopt;
  const QRect g = tray_->geometry();
  // Some desktops do not tell where the icon is; an empty rectangle then becomes std::nullopt.
  if (!g.isValid() || g.isEmpty()) return std::nullopt;
  // The centre picks the pixel ratio used for the whole rectangle. An icon at (100, 0) of 22 by 22
  // is looked up at (110, 10), which lies inside it, whereas a corner could touch a neighbouring
  // screen.
  const QPoint center = g.center();
  return DevicePixelRatio::atLogicalPoint({double(center.x()), double(center.y())})
      .toNative(Rect(g.x(), g.y(), g.width(), g.height()));
}

std::unique_ptr<Subscription> QtStatusItem::subscribeActivations(ActivationHandler handler) {
  // Makes the icon now if possible, because without it there is no source of activations.
  trayIcon();
  return listeners_.add(std::move(handler));
}

void QtStatusItem::showMessage(const QString& title, const QString& message) {
  // Dropped silently when the item is hidden or there is no tray; a caller that must know asks
  // isVisible() and isAvailable() first.
  if (!visible_ || !isAvailable()) return;
  QSystemTrayIcon* tray = trayIcon();
  if (!tray) return;
  // The application's icon where it has one, so the notice says whose it is.
  const QIcon icon = QGuiApplication::windowIcon();
  // Without an icon of its own the balloon gets the toolkit's warning symbol.
  if (icon.isNull())
    tray->showMessage(title, message, QSystemTrayIcon::Warning);
  else
    tray->showMessage(title, message, icon);
}

}  // namespace platform
