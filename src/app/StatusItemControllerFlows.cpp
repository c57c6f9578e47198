// The save and edit flows: capture the tracked window into a new state, or offer a fresh
// capture to a saved one, in a popover below the status item. While a popover is open no
// hot key is registered, so its shortcut recorder can take any combination; every way out
// brings them back, and the window that was in front gets the focus again.

#include <QApplication>
#include <QLineEdit>
#include <QPalette>
#include <QStyle>

#include "accessibility/AccessibilityElement.h"
#include "app/StatusItemController.h"
#include "core/Model.h"
#include "core/QuartzDisplay.h"
#include "core/WindowState.h"
#include "platform/DevicePixelRatio.h"
#include "platform/Platform.h"
#include "shortcuts/CarbonEventManager.h"
#include "system/Tracking.h"
#include "system/WorkspaceUtils.h"
#include "ui/EditShortcutViewController.h"
#include "ui/Popover.h"
#include "ui/SaveShortcutViewController.h"

namespace {

void removeAllHotKeys() {
  if (const std::shared_ptr<CarbonEventManager> registry = CarbonEventManager::sharedManager())
    registry->removeAllEvents();
}

// The popovers keep the light standard look whatever the desktop's colours.
void useLightAppearance(Popover& popover) {
  if (QStyle* style = QApplication::style()) popover.setPalette(style->standardPalette());
}

// The status item's icon in logical pixels; none when the tray host reports no geometry.
std::optional<Rect> statusItemRect() {
  const std::optional<Rect> icon = platform::Platform::current().statusItem().geometry();
  if (!icon) return std::nullopt;
  return platform::DevicePixelRatio::atNativePoint(icon->origin).toLogical(*icon);
}

}  // namespace

void StatusItemController::setupSavePopover() {
  if (savePopover_) return;
  saveShortcutController_ = std::make_unique<SaveShortcutViewController>(weak_from_this());
  saveShortcutController_->loadViewSafely();
  savePopover_ = std::make_unique<Popover>(saveShortcutController_->view());
  useLightAppearance(*savePopover_);
  // Closing it from the window manager ends the flow as Escape does.
  connect(savePopover_.get(), &Popover::closeRequested, this, [this] {
    savePopover_->hide();
    popoverDidDismiss();
  });
}

void StatusItemController::setupEditPopover() {
  if (editPopover_) return;
  editShortcutController_ = std::make_unique<EditShortcutViewController>(weak_from_this());
  editShortcutController_->loadViewSafely();
  editPopover_ = std::make_unique<Popover>(editShortcutController_->view());
  useLightAppearance(*editPopover_);
  connect(editPopover_.get(), &Popover::closeRequested, this, [this] {
    editPopover_->hide();
    popoverDidDismiss();
  });
}

bool StatusItemController::isSavePopoverShown() const {
  return savePopover_ && savePopover_->isShown();
}

void StatusItemController::saveWindowPosition() {
  const bool settable =
      windowElement_ && windowElement_->areAttributesSettable(
                            {QString::fromLatin1(NSAccessibilitySizeAttribute),
                             QString::fromLatin1(NSAccessibilityPositionAttribute)});
  if (!settable || !saveShortcutController_) {
    platform::Platform::current().sounds().beep();
    return;
  }
  removeAllHotKeys();
  updateApplicationTracking();
  saveShortcutController_->reset();
  updateSaveShortcutViewController();
  bringSaveShortcutWindowForward();
}

void StatusItemController::updateSaveShortcutViewController() {
  if (!saveShortcutController_) return;
  const platform::RunningApplication application =
      currentApplication_.value_or(platform::RunningApplication{});
  const QImage icon =
      platform::Platform::current().workspace().iconForFile(application.bundleLocation);
  saveShortcutController_->setApplicationName(application.localizedName);
  saveShortcutController_->setApplicationImage(icon);
  auto state = std::make_shared<WindowState>();
  state->setAppBundleId(application.bundleIdentifier);
  state->setAppName(application.localizedName);
  state->setOriginalWindowRect(windowRect_);
  state->setOriginalQuartzDisplayBounds(currentDisplay_ ? currentDisplay_->bounds() : Rect());
  saveShortcutController_->setWindowState(std::move(state));
}

void StatusItemController::editWindowState(const std::shared_ptr<WindowState>& state) {
  if (!state || !editShortcutController_) return;
  Tracking::trackEvent(QStringLiteral("EditWindowState"), state->attributesForTracking());
  removeAllHotKeys();
  editShortcutController_->setWindowState(state);
  // The capture of the last tracking update, which the opening of the menu made.
  editShortcutController_->setNewOriginalWindowRect(windowRect_);
  editShortcutController_->setNewQuartzDisplayBounds(currentDisplay_ ? currentDisplay_->bounds()
                                                                     : Rect());
  bringEditShortcutWindowForward();
}

void StatusItemController::finishSavingWindowState() {
  if (model_) model_->save();
  addEventHandlers();
  if (savePopover_) savePopover_->hide();
  hideApplication();
}

void StatusItemController::finishEditingWindowState() {
  if (model_) model_->save();
  addEventHandlers();
  if (editPopover_) editPopover_->hide();
  hideApplication();
}

void StatusItemController::popoverDidDismiss() {
  addEventHandlers();
  hideApplication();
}

void StatusItemController::hideApplication() {
  platform::Platform& platform = platform::Platform::current();
  platform.identity().hide();
  // The desktop does not hand the focus back by itself.
  if (windowElement_) windowElement_->activate();
}

void StatusItemController::bringSaveShortcutWindowForward() {
  if (savePopover_ && saveShortcutController_)
    bringPopoverForward(*savePopover_, saveShortcutController_->windowStateName());
}

void StatusItemController::bringEditShortcutWindowForward() {
  if (editPopover_ && editShortcutController_)
    bringPopoverForward(*editPopover_, editShortcutController_->windowStateName());
}

void StatusItemController::bringPopoverForward(Popover& popover, QLineEdit* nameField) {
  popover.showRelativeToRect(statusItemRect());
  WorkspaceUtils::bringApplicationToFrontIfInBackground();
  popover.raise();
  popover.activateWindow();
  if (nameField && popover.focusWidget() != nameField) nameField->setFocus(Qt::OtherFocusReason);
}
