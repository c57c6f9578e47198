/*
 * Runs the two popover flows from capture to close. Opening one takes the hot keys out, fills the
 * controller from what the tracker last captured, and shows the popover at the status item. The
 * setup methods must have run before, since the openers give up without a controller. A popover's
 * close request goes through `dismiss` to the delegate, while the close methods hide the popover
 * and hand the focus back to the tracked window.
 */
#include "app/SaveEditFlow.h"

#include <QApplication>
#include <QLineEdit>
#include <QPalette>
#include <QStyle>

#include "accessibility/AccessibilityElement.h"
#include "app/FocusTracker.h"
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
#include "ui/WindowStateFlowDelegate.h"

namespace {

// The popovers keep the light standard look whatever the desktop's colours.
void useLightAppearance(Popover& popover) {
  if (QStyle* style = QApplication::style()) popover.setPalette(style->standardPalette());
}

// The status item's icon in logical pixels; none when the tray host reports no geometry.
std::optional<Rect> statusItemRect() {
  const std::optional<Rect> icon = platform::Platform::current().statusItem().geometry();
  if (!icon) return std::nullopt;
  // The ratio is looked up at the icon's own origin, so the conversion uses the one that holds
  // where the icon is.
  return platform::DevicePixelRatio::atNativePoint(icon->origin).toLogical(*icon);
}

}  // namespace

SaveEditFlow::SaveEditFlow(FocusTracker& tracker, std::weak_ptr<WindowStateFlowDelegate> delegate,
                           std::weak_ptr<CarbonEventManager> registry, std::shared_ptr<Model> model)
    : tracker_(tracker),
      delegate_(std::move(delegate)),
      registry_(std::move(registry)),
      model_(std::move(model)) {}

// Defined here, where the controller and popover types are complete; the header only declares
// them, and destroying a `unique_ptr` needs the full type. Members go in reverse order, so the
// popovers are destroyed before the controllers whose views they show.
SaveEditFlow::~SaveEditFlow() = default;

void SaveEditFlow::removeAllHotKeys() {
  if (const std::shared_ptr<CarbonEventManager> registry = registry_.lock())
    registry->removeAllEvents();
}

void SaveEditFlow::setupSavePopover() {
  if (savePopover_) return;
  saveShortcutController_ = std::make_unique<SaveShortcutViewController>(delegate_, model_);
  // The view has to be loaded before the next line hands it to the popover.
  saveShortcutController_->loadViewSafely();
  savePopover_ = std::make_unique<Popover>(saveShortcutController_->view());
  useLightAppearance(*savePopover_);
  connect(savePopover_.get(), &Popover::closeRequested, this, [this] { dismiss(*savePopover_); });
}

void SaveEditFlow::setupEditPopover() {
  if (editPopover_) return;
  editShortcutController_ = std::make_unique<EditShortcutViewController>(delegate_, model_);
  editShortcutController_->loadViewSafely();
  editPopover_ = std::make_unique<Popover>(editShortcutController_->view());
  useLightAppearance(*editPopover_);
  connect(editPopover_.get(), &Popover::closeRequested, this, [this] { dismiss(*editPopover_); });
}

void SaveEditFlow::dismiss(Popover& popover) {
  // Hidden before the delegate is told, so that this popover no longer counts as open when the
  // delegate acts. With the delegate gone, the popover still closes.
  popover.hide();
  if (const std::shared_ptr<WindowStateFlowDelegate> delegate = delegate_.lock())
    delegate->popoverDidDismiss();
}

bool SaveEditFlow::isSavePopoverShown() const { return savePopover_ && savePopover_->isShown(); }

bool SaveEditFlow::isEditPopoverShown() const { return editPopover_ && editPopover_->isShown(); }

void SaveEditFlow::saveWindowPosition() {
  const std::shared_ptr<AccessibilityElement>& windowElement = tracker_.windowElement();
  const bool settable =
      windowElement &&
      windowElement->areAttributesSettable({QString::fromLatin1(NSAccessibilitySizeAttribute),
                                            QString::fromLatin1(NSAccessibilityPositionAttribute)});
  // Tested before anything changes: after the beep the hot keys are still grabbed and an earlier
  // capture in the controller is untouched. A missing window element counts as not settable.
  if (!settable || !saveShortcutController_) {
    platform::Platform::current().sounds().beep();
    return;
  }
  removeAllHotKeys();
  // The tracker is refreshed before the capture is read from it below, and the controller is reset
  // before it is filled, so that the reset cannot wipe the new state.
  tracker_.updateApplicationTracking();
  saveShortcutController_->reset();
  updateSaveShortcutViewController();
  bringSaveShortcutWindowForward();
}

void SaveEditFlow::updateSaveShortcutViewControllerIfOpen() {
  if (isSavePopoverShown()) updateSaveShortcutViewController();
}

void SaveEditFlow::updateSaveShortcutViewController() {
  if (!saveShortcutController_) return;
  // Without a tracked application the name, the bundle identifier and the icon's path come from a
  // default-made value; a state is still built and handed over.
  const platform::RunningApplication application =
      tracker_.currentApplication().value_or(platform::RunningApplication{});
  const QImage icon =
      platform::Platform::current().workspace().iconForFile(application.bundleLocation);
  saveShortcutController_->setApplicationName(application.localizedName);
  saveShortcutController_->setApplicationImage(icon);
  const std::shared_ptr<QuartzDisplay>& display = tracker_.currentDisplay();
  // A new object for each capture, so that a refresh while the popover shows does not write into
  // the state handed over before.
  auto state = std::make_shared<WindowState>();
  state->setAppBundleId(application.bundleIdentifier);
  state->setAppName(application.localizedName);
  state->setOriginalWindowRect(tracker_.windowRect());
  state->setOriginalQuartzDisplayBounds(display ? display->bounds() : Rect());
  saveShortcutController_->setWindowState(std::move(state));
}

void SaveEditFlow::editWindowState(const std::shared_ptr<WindowState>& state) {
  // Nothing is touched on this way out; in particular the hot keys stay grabbed, as no popover
  // opens whose end would put them back.
  if (!state || !editShortcutController_) return;
  Tracking::trackEvent(QStringLiteral("EditWindowState"), state->attributesForTracking());
  removeAllHotKeys();
  editShortcutController_->setWindowState(state);
  // The capture of the last tracking update, which the opening of the menu made.
  const std::shared_ptr<QuartzDisplay>& display = tracker_.currentDisplay();
  editShortcutController_->setNewOriginalWindowRect(tracker_.windowRect());
  editShortcutController_->setNewQuartzDisplayBounds(display ? display->bounds() : Rect());
  bringEditShortcutWindowForward();
}

void SaveEditFlow::closeSavePopover() {
  // The popover may have closed itself already or never been made; the application is hidden and
  // the focus handed back in either case.
  if (savePopover_) savePopover_->hide();
  hideApplication();
}

void SaveEditFlow::closeEditPopover() {
  if (editPopover_) editPopover_->hide();
  hideApplication();
}

void SaveEditFlow::hideApplication() {
  platform::Platform& platform = platform::Platform::current();
  platform.identity().hide();
  // The desktop does not hand the focus back by itself.
  if (const std::shared_ptr<AccessibilityElement>& windowElement = tracker_.windowElement())
    windowElement->activate();
}

void SaveEditFlow::bringSaveShortcutWindowForward() {
  if (savePopover_ && saveShortcutController_)
    bringPopoverForward(*savePopover_, saveShortcutController_->windowStateName());
}

void SaveEditFlow::bringEditShortcutWindowForward() {
  if (editPopover_ && editShortcutController_)
    bringPopoverForward(*editPopover_, editShortcutController_->windowStateName());
}

void SaveEditFlow::bringPopoverForward(Popover& popover, QLineEdit* nameField) {
  // The popover is shown first, since only a visible window can be raised and activated. The
  // rectangle is empty when the tray reports no geometry, and the popover is shown all the same.
  popover.showRelativeToRect(statusItemRect());
  WorkspaceUtils::bringApplicationToFrontIfInBackground();
  popover.raise();
  popover.activateWindow();
  // A name field that is already the popover's focus widget is left alone; a null field leaves the
  // focus where it is.
  if (nameField && popover.focusWidget() != nameField) nameField->setFocus(Qt::OtherFocusReason);
}
