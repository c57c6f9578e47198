#include "app/StatusItemController.h"

#include <QColor>
#include <QGuiApplication>
#include <QIcon>
#include <QMetaObject>
#include <QPainter>
#include <QPixmap>

#include "app/HotKeyPolicy.h"
#include "app/SaveEditFlow.h"
#include "app/ShortcutMenu.h"
#include "core/Model.h"
#include "core/WindowState.h"
#include "platform/Platform.h"
#include "platform/Subscription.h"
#include "shortcuts/CarbonEventManager.h"
#include "system/LaunchAgentStartupItem.h"
#include "system/SymbolicIconEngine.h"
#include "system/Tracking.h"
#include "system/WorkspaceUtils.h"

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

StatusItemController::StatusItemController(std::shared_ptr<Model> model,
                                           std::weak_ptr<CarbonEventManager> registry)
    : model_(std::move(model)),
      registry_(std::move(registry)),
      tracker_(std::make_shared<FocusTracker>()) {
  // The open save popover follows the tracked window as it moves, is resized or gives way
  // to another main window.
  connect(tracker_.get(), &FocusTracker::changed, this,
          [this] { updateSaveShortcutViewControllerIfOpen(); });
}

StatusItemController::~StatusItemController() {
  // The callbacks hold the controller weakly, the observers' callbacks the tracker; the
  // elements take their observers with them.
  activations_.reset();
  statusItemActivations_.reset();
  // The status item keeps a pointer to the menu, not the menu.
  platform::StatusItemService& item = platform::Platform::current().statusItem();
  if (menu_ && item.menu() == menu_->menu()) item.setMenu(nullptr);
}

// Set-up.

void StatusItemController::initFromNib() { awakeFromNib(); }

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
  if (!model_ || modelFollowed_) return;
  modelFollowed_ = true;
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
        if (menu_) menu_->removeMenuItemsIfClosed();
        if (!statusItemStarted_) return;
        if (!HotKeyPolicy::grabsAfterStoreChange({isSavePopoverShown(), isEditPopoverShown()}))
          return;
        addEventHandlers();
      },
      Qt::QueuedConnection);
}

void StatusItemController::displaysChanged() {
  if (menu_) menu_->displaysChanged();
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
  item.setMenu(statusItemMenu());
  const std::weak_ptr<StatusItemController> weak = weak_from_this();
  statusItemActivations_ = item.subscribeActivations([weak](platform::StatusItemActivation reason) {
    if (const std::shared_ptr<StatusItemController> self = weak.lock())
      self->statusItemActivated(reason);
  });
  item.setVisible(true);
  if (currentApplication()) {
    updateApplicationTrackingElements();
    addEventHandlers();
  }
}

// Tracking.

void StatusItemController::setupNotifications() {
  const std::weak_ptr<StatusItemController> weak = weak_from_this();
  activations_ = platform::Platform::current().workspace().subscribeActivations(
      [weak](const platform::RunningApplication& app) {
        if (const std::shared_ptr<StatusItemController> self = weak.lock())
          self->workspaceDidActiveApplication(app);
      });
}

void StatusItemController::workspaceDidActiveApplication(const platform::RunningApplication&) {
  // Our own popovers and settings window leave the target as it was.
  if (WorkspaceUtils::isFrontmostAppThisApp()) return;
  updateApplicationTracking();
  // While a popover shows, the hot keys stay removed; the save popover follows.
  if (HotKeyPolicy::grabsAfterActivation({isSavePopoverShown(), isEditPopoverShown()})) {
    addEventHandlers();
  } else {
    updateSaveShortcutViewControllerIfOpen();
  }
}

void StatusItemController::updateApplicationTracking() { tracker_->updateApplicationTracking(); }

std::optional<platform::RunningApplication> StatusItemController::updateCurrentApplication() {
  return tracker_->updateCurrentApplication();
}

void StatusItemController::updateApplicationTrackingElements() {
  tracker_->updateApplicationTrackingElements();
}

std::shared_ptr<AccessibilityElement> StatusItemController::updateApplicationElement() {
  return tracker_->updateApplicationElement();
}

std::shared_ptr<AccessibilityElement> StatusItemController::updateWindowElement() {
  return tracker_->updateWindowElement();
}

void StatusItemController::updateWindowRect() { tracker_->updateWindowRect(); }

void StatusItemController::updateCurrentDisplay() { tracker_->updateCurrentDisplay(); }

void StatusItemController::updateSaveShortcutViewControllerIfOpen() {
  if (flow_) flow_->updateSaveShortcutViewControllerIfOpen();
}

void StatusItemController::updateSaveShortcutViewController() {
  if (flow_) flow_->updateSaveShortcutViewController();
}

// Hot keys.

void StatusItemController::setupCarbonEventManager() {
  if (!hotKeys_) {
    // The move shortcut moves the tracked window; its key event holds the controller weakly.
    const std::weak_ptr<StatusItemController> weak = weak_from_this();
    hotKeys_ = std::make_unique<HotKeyPolicy>(
        model_, registry_,
        [weak](const std::shared_ptr<WindowState>& state) {
          if (const std::shared_ptr<StatusItemController> self = weak.lock())
            self->applyWindowStateToActiveWindow(state);
        },
        weak,
        [](const std::shared_ptr<void>& target, const std::shared_ptr<CarbonKeyEvent>&) {
          static_cast<StatusItemController*>(target.get())->moveToNextDisplay();
        });
  }
  hotKeys_->setupCarbonEventManager();
}

void StatusItemController::addEventHandlers() {
  if (!hotKeys_) return;
  if (const std::optional<HotKeyPolicy::MoveShortcut> move =
          hotKeys_->addEventHandlers(currentApplication()))
    ShortcutMenu::setShortcut(moveToNextDisplayItem(), move->keyEquivalent, move->text);
  // The shortcuts that do not fire are told once for each new set of them, after a moment
  // and a second try: a Paneward that just quit may still have held them.
  if (hotKeys_->unavailableShortcuts().isEmpty()) {
    unavailableCheck_.reset();
    toldUnavailable_.clear();
    return;
  }
  const std::weak_ptr<StatusItemController> weak = weak_from_this();
  unavailableCheck_ =
      platform::Platform::current().clock().scheduleOnce(kUnavailableCheckDelay, [weak] {
        if (const std::shared_ptr<StatusItemController> self = weak.lock())
          self->tellUnavailableShortcuts();
      });
}

void StatusItemController::tellUnavailableShortcuts() {
  // Spent: the retry may set another.
  const std::unique_ptr<platform::Subscription> spent = std::move(unavailableCheck_);
  if (!hotKeys_) return;
  if (const std::shared_ptr<CarbonEventManager> registry = registry_.lock())
    registry->retryRefusedRegistrations();
  const QStringList unavailable = hotKeys_->unavailableShortcuts();
  if (unavailable == toldUnavailable_) return;
  toldUnavailable_ = unavailable;
  if (unavailable.isEmpty()) return;
  platform::Platform::current().notifications().notify(
      {QStringLiteral("unavailable-shortcuts"), QStringLiteral("Paneward"),
       unavailable.join(QLatin1Char('\n'))},
      {});
}

bool StatusItemController::addWindowState(const std::shared_ptr<WindowState>& state) {
  return model_ && model_->addWindowState(state);
}

void StatusItemController::removeWindowState(const std::shared_ptr<WindowState>& state) {
  Tracking::trackEvent(QStringLiteral("RemoveWindowState"),
                       state ? state->attributesForTracking() : QVariantMap());
  if (model_) model_->removeWindowState(state);
  addEventHandlers();
}

// The save and edit flows.

SaveEditFlow& StatusItemController::saveEditFlow() {
  if (!flow_)
    flow_ = std::make_unique<SaveEditFlow>(*tracker_, weak_from_this(), registry_, model_);
  return *flow_;
}

void StatusItemController::setupSavePopover() { saveEditFlow().setupSavePopover(); }

void StatusItemController::setupEditPopover() { saveEditFlow().setupEditPopover(); }

void StatusItemController::saveWindowPosition() {
  if (flow_) flow_->saveWindowPosition();
}

void StatusItemController::editWindowState(const std::shared_ptr<WindowState>& state) {
  if (flow_) flow_->editWindowState(state);
}

void StatusItemController::finishSavingWindowState() {
  if (model_) model_->save();
  addEventHandlers();
  if (flow_) flow_->closeSavePopover();
}

void StatusItemController::finishEditingWindowState() {
  if (model_) model_->save();
  addEventHandlers();
  if (flow_) flow_->closeEditPopover();
}

void StatusItemController::popoverDidDismiss() {
  addEventHandlers();
  hideApplication();
}

void StatusItemController::bringSaveShortcutWindowForward() {
  if (flow_) flow_->bringSaveShortcutWindowForward();
}

void StatusItemController::bringEditShortcutWindowForward() {
  if (flow_) flow_->bringEditShortcutWindowForward();
}

void StatusItemController::hideApplication() {
  if (flow_) flow_->hideApplication();
}

Popover* StatusItemController::savePopover() const {
  return flow_ ? flow_->savePopover() : nullptr;
}

Popover* StatusItemController::editPopover() const {
  return flow_ ? flow_->editPopover() : nullptr;
}

SaveShortcutViewController* StatusItemController::saveShortcutController() const {
  return flow_ ? flow_->saveShortcutController() : nullptr;
}

EditShortcutViewController* StatusItemController::editShortcutController() const {
  return flow_ ? flow_->editShortcutController() : nullptr;
}

bool StatusItemController::isSavePopoverShown() const {
  return flow_ && flow_->isSavePopoverShown();
}

bool StatusItemController::isEditPopoverShown() const {
  return flow_ && flow_->isEditPopoverShown();
}

// The status menu.

void StatusItemController::setupUI() {
  if (menu_) return;
  menu_ = std::make_unique<StatusMenu>(model_, *tracker_, launchAgentStartupItem_);
  StatusMenu* const menu = menu_.get();
  connect(menu, &StatusMenu::saveRequested, this, &StatusItemController::saveWindowPosition);
  connect(menu, &StatusMenu::moveRequested, this, &StatusItemController::moveToNextDisplay);
  connect(menu, &StatusMenu::applyRequested, this,
          &StatusItemController::applyWindowStateToActiveWindow);
  connect(menu, &StatusMenu::editRequested, this, &StatusItemController::editWindowState);
  connect(menu, &StatusMenu::removeRequested, this, &StatusItemController::removeWindowState);
  // A grab another program held at the start is asked for again at each opening.
  connect(menu, &StatusMenu::rebuilt, this, [this] {
    // Not while a popover keeps them out: it puts them back as it closes.
    if (HotKeyPolicy::grabsAfterStoreChange({isSavePopoverShown(), isEditPopoverShown()}))
      addEventHandlers();
  });
  menu->setUnavailableReason([this](const CarbonKeyEvent& event) {
    return hotKeys_ ? hotKeys_->unavailableReason(event) : QString();
  });
}

void StatusItemController::statusItemActivated(platform::StatusItemActivation reason) {
  if (menu_) menu_->statusItemActivated(reason);
}

void StatusItemController::menuNeedsUpdate() {
  if (menu_) menu_->menuNeedsUpdate();
}

void StatusItemController::menuDidClose() {
  if (menu_) menu_->menuDidClose();
}

void StatusItemController::removeMenuItems() {
  if (menu_) menu_->removeMenuItems();
}

void StatusItemController::rebuildMenuFlat(bool flat) {
  if (menu_) menu_->rebuildMenuFlat(flat);
}

QAction* StatusItemController::itemWithMenuForKeyEvents(
    const std::vector<std::shared_ptr<WindowState>>& states, bool includeAppBundle) {
  return menu_ ? menu_->itemWithMenuForKeyEvents(states, includeAppBundle) : nullptr;
}

void StatusItemController::onMenuItemClicked(QAction* item) {
  if (menu_) menu_->onMenuItemClicked(item);
}

void StatusItemController::sendFeedback() {
  if (menu_) menu_->sendFeedback();
}

void StatusItemController::checkForUpdates() {
  if (menu_) menu_->checkForUpdates();
}

void StatusItemController::openFAQ() { StatusMenu::openFAQ(); }

void StatusItemController::setMenuOpening(std::optional<MenuOpening> opening) {
  if (menu_) menu_->setMenuOpening(opening);
}

void StatusItemController::setMoveToNextDisplayItem(QAction* item) {
  if (menu_) menu_->setMoveToNextDisplayItem(item);
}
