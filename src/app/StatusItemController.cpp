#include "app/StatusItemController.h"

#include <QColor>
#include <QGuiApplication>
#include <QIcon>
#include <QMenu>
#include <QMetaObject>
#include <QPainter>
#include <QPixmap>

#include "accessibility/AccessibilityElement.h"
#include "core/Model.h"
#include "core/QuartzDisplay.h"
#include "platform/Platform.h"
#include "platform/Subscription.h"
#include "system/LaunchAgentStartupItem.h"
#include "system/SymbolicIconEngine.h"
#include "ui/EditShortcutViewController.h"
#include "ui/Popover.h"
#include "ui/SaveShortcutViewController.h"
#include "ui_StatusItemController.h"

namespace {

// The status item's own picture, where the icon theme has none of Paneward's (a build that
// is not installed): a window outline with its title bar and a smaller window placed inside
// it, drawn at the tray's usual sizes. One dark shape over a light halo, so that it reads on
// light and on dark panels alike.
QIcon drawnStatusIcon() {
  QIcon icon;
  for (const int side : {16, 22, 24, 32, 48}) {
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const double unit = side / 16.0;
    const QRectF frame(1.5 * unit, 2.5 * unit, 13 * unit, 11 * unit);
    const QRectF titleBar(frame.x(), frame.y(), frame.width(), 2.5 * unit);
    const QRectF placed(4.5 * unit, 7 * unit, 7 * unit, 4 * unit);
    const auto draw = [&](const QColor& colour, double width) {
      painter.setPen(QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      painter.setBrush(Qt::NoBrush);
      painter.drawRoundedRect(frame, unit, unit);
      painter.setBrush(colour);
      painter.drawRect(titleBar);
      painter.drawRect(placed);
    };
    draw(QColor(255, 255, 255, 200), 3 * unit);  // the halo
    draw(QColor(0x20, 0x20, 0x20), 1.2 * unit);
    icon.addPixmap(pixmap);
  }
  return icon;
}

// The tray's icon: the theme's symbolic one, which the tray host draws in its panel's
// colours, else the drawn picture.
QIcon statusIcon() {
  return QIcon(
      new SymbolicIconEngine(QStringLiteral(PANEWARD_BUNDLE_ID "-symbolic"), drawnStatusIcon()));
}

}  // namespace

StatusItemController::StatusItemController() = default;

StatusItemController::~StatusItemController() {
  // The observers' callbacks hold the controller weakly; the elements take their
  // observers with them.
  activations_.reset();
  statusItemActivations_.reset();
  // The status item keeps a pointer to the menu, not the menu.
  platform::StatusItemService& item = platform::Platform::current().statusItem();
  if (statusItemMenu_ && item.menu() == statusItemMenu_.get()) item.setMenu(nullptr);
}

void StatusItemController::initFromNib() {
  loadStatusItemMenu();
  awakeFromNib();
}

void StatusItemController::awakeFromNib() {
  setupModel();
  setupStartupItem();
  setupUI();
  setupCarbonEventManager();
  setupNotifications();
  setupSavePopover();
  setupEditPopover();
}

void StatusItemController::setupModel() {
  model_ = Model::instance();
  if (!model_) return;
  // Every change, a reload of a file another program wrote included, installs the hot keys
  // again once it is done (not while a popover keeps them out).
  connect(model_.get(), &Model::windowStatesChanged, this, [this] { followStoreChange(); });
  connect(&model_->preferences(), &Preferences::changed, this, [this](const QString& key) {
    if (key == QLatin1String(MoveToNextWindowKeyEventKeyCode) ||
        key == QLatin1String(MoveToNextWindowKeyEventKeyModifiers) ||
        key == QLatin1String(ShortcutSymbols))
      followStoreChange();
  });
  const std::weak_ptr<StatusItemController> weak = weak_from_this();
  displayChanges_ = platform::Platform::current().displays().subscribeChanges([weak] {
    if (const std::shared_ptr<StatusItemController> self = weak.lock()) self->displaysChanged();
  });
}

void StatusItemController::followStoreChange() {
  if (storeChangePending_) return;
  storeChangePending_ = true;
  // Queued: the change may come from a menu item's own action, whose item must outlive it,
  // and a burst of changes is followed once.
  QMetaObject::invokeMethod(
      this,
      [this] {
        storeChangePending_ = false;
        if (statusItemMenu_ && !statusItemMenu_->isVisible() && isMenuRemovalPending())
          removeMenuItems();
        if (!statusItemStarted_) return;
        if (isSavePopoverShown() || (editPopover_ && editPopover_->isShown())) return;
        addEventHandlers();
      },
      Qt::QueuedConnection);
}

void StatusItemController::displaysChanged() {
  if (moveToNextDisplayItem_)
    moveToNextDisplayItem_->setEnabled(QuartzDisplay::screens().size() != 1);
  if (statusItemMenu_ && !statusItemMenu_->isVisible() && isMenuRemovalPending()) removeMenuItems();
}

void StatusItemController::setupStartupItem() {
  const QString label = QStringLiteral(PANEWARD_BUNDLE_ID ".Agent");
  launchAgentStartupItem_ = std::make_shared<LaunchAgentStartupItem>(
      platform::Platform::current().launchAgents().fileNameForLabel(label), label);
  // An agent written by a copy of the program elsewhere runs this one from now on.
  launchAgentStartupItem_->updateExecutablePath();
}

void StatusItemController::startStatusItem() {
  if (statusItemStarted_) return;
  statusItemStarted_ = true;
  initFromNib();
  platform::StatusItemService& item = platform::Platform::current().statusItem();
  item.setIcon(statusIcon());
  // The popovers, the alerts, the settings window and the notifications show the
  // application's icon.
  QGuiApplication::setWindowIcon(
      QIcon::fromTheme(QStringLiteral(PANEWARD_BUNDLE_ID), drawnStatusIcon()));
  item.setToolTip(QStringLiteral("Paneward"));
  item.setMenu(statusItemMenu_.get());
  const std::weak_ptr<StatusItemController> weak = weak_from_this();
  statusItemActivations_ = item.subscribeActivations([weak](platform::StatusItemActivation reason) {
    if (const std::shared_ptr<StatusItemController> self = weak.lock())
      self->statusItemActivated(reason);
  });
  item.setVisible(true);
  if (currentApplication_) {
    updateApplicationTrackingElements();
    addEventHandlers();
  }
}
