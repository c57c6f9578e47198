#include "app/StatusItemController.h"

#include <QColor>
#include <QIcon>
#include <QPainter>
#include <QPixmap>

#include "accessibility/AccessibilityElement.h"
#include "core/Model.h"
#include "core/QuartzDisplay.h"
#include "platform/Platform.h"
#include "platform/Subscription.h"

namespace {

// The status item's picture: a window outline with its title bar, drawn at the tray's
// usual sizes.
QIcon statusIcon() {
  QIcon icon;
  for (const int side : {16, 22, 24, 32, 48}) {
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const double unit = side / 16.0;
    const QRectF frame(1.5 * unit, 2.5 * unit, 13 * unit, 11 * unit);
    painter.setPen(QPen(QColor(0xe0, 0xe0, 0xe0), unit));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(frame, unit, unit);
    painter.fillRect(QRectF(frame.x(), frame.y(), frame.width(), 3 * unit),
                     QColor(0xe0, 0xe0, 0xe0));
    icon.addPixmap(pixmap);
  }
  return icon;
}

}  // namespace

StatusItemController::StatusItemController() = default;

StatusItemController::~StatusItemController() {
  // The observers' callbacks hold the controller weakly; the elements take their
  // observers with them.
  activations_.reset();
}

void StatusItemController::initFromNib() { awakeFromNib(); }

void StatusItemController::awakeFromNib() {
  setupModel();
  setupCarbonEventManager();
  setupNotifications();
}

void StatusItemController::setupModel() { model_ = Model::instance(); }

void StatusItemController::startStatusItem() {
  if (statusItemStarted_) return;
  statusItemStarted_ = true;
  initFromNib();
  platform::StatusItemService& item = platform::Platform::current().statusItem();
  item.setIcon(statusIcon());
  item.setToolTip(QStringLiteral("Paneward"));
  item.setVisible(true);
  if (currentApplication_) {
    updateApplicationTrackingElements();
    addEventHandlers();
  }
}
