// The running picture of the window the user works in: the frontmost application other than
// this one, its focused window, that window's frame and its display.

#include "accessibility/AccessibilityElement.h"
#include "accessibility/AccessibilityHelper.h"
#include "accessibility/AccessibilityObserver.h"
#include "app/StatusItemController.h"
#include "core/QuartzDisplay.h"
#include "platform/Platform.h"
#include "system/WorkspaceUtils.h"

namespace {

platform::WorkspaceService& workspace() { return platform::Platform::current().workspace(); }

// Detaches every observer of a tracked element, holding it in `previous` meanwhile.
void detachObservers(const std::shared_ptr<AccessibilityElement>& element,
                     std::shared_ptr<AccessibilityElement>& previous) {
  if (!element) return;
  previous = element;
  previous->removeAllObservers();
  previous.reset();
}

}  // namespace

void StatusItemController::setupNotifications() {
  const std::weak_ptr<StatusItemController> weak = weak_from_this();
  activations_ = workspace().subscribeActivations([weak](const platform::RunningApplication& app) {
    if (const std::shared_ptr<StatusItemController> self = weak.lock())
      self->workspaceDidActiveApplication(app);
  });
}

void StatusItemController::workspaceDidActiveApplication(const platform::RunningApplication&) {
  // Our own popovers and settings window leave the target as it was.
  if (WorkspaceUtils::isFrontmostAppThisApp()) return;
  updateApplicationTracking();
  // While the save popover shows, the hot keys stay removed and the popover follows.
  if (isSavePopoverShown()) {
    updateSaveShortcutViewControllerIfOpen();
  } else {
    addEventHandlers();
  }
}

void StatusItemController::updateApplicationTracking() {
  if (WorkspaceUtils::isFrontmostAppThisApp()) return;
  if (!updateCurrentApplication()) return;
  updateApplicationTrackingElements();
}

std::optional<platform::RunningApplication> StatusItemController::updateCurrentApplication() {
  currentApplication_ = workspace().frontmostApplication();
  return currentApplication_;
}

void StatusItemController::updateApplicationTrackingElements() {
  // Observers never accumulate: the outgoing elements let go of theirs first.
  detachObservers(windowElement_, previousWindowElement_);
  detachObservers(appElement_, previousAppElement_);
  if (!updateApplicationElement()) return;
  // No focused window: the frame and display of the last one stay.
  if (!updateWindowElement()) return;
  updateWindowRect();
  updateCurrentDisplay();
  observeTrackedElements();
}

std::shared_ptr<AccessibilityElement> StatusItemController::updateApplicationElement() {
  appElement_ = currentApplication_ ? AccessibilityHelper::applicationElementFromPid(
                                          platform::Platform::current().windows(),
                                          currentApplication_->processIdentifier)
                                    : nullptr;
  return appElement_;
}

std::shared_ptr<AccessibilityElement> StatusItemController::updateWindowElement() {
  windowElement_ = appElement_ ? appElement_->accessibilityElementForAttribute(
                                     QString::fromLatin1(NSAccessibilityFocusedWindowAttribute))
                               : nullptr;
  return windowElement_;
}

void StatusItemController::updateWindowRect() {
  if (!windowElement_) return;
  const std::optional<BoxedValue> size =
      windowElement_->NSValueForAttribute(QString::fromLatin1(NSAccessibilitySizeAttribute));
  const std::optional<BoxedValue> position =
      windowElement_->NSValueForAttribute(QString::fromLatin1(NSAccessibilityPositionAttribute));
  // An unreadable half counts as zeros.
  const Point origin = position ? position->pointValue() : Point();
  const Size extent = size ? size->sizeValue() : Size();
  windowRect_ = Rect(origin.x, origin.y, extent.width, extent.height);
}

void StatusItemController::updateCurrentDisplay() {
  // A window left on no display (its monitor unplugged) belongs to the nearest one, so that
  // a capture records real display bounds and a move has proportions to keep.
  currentDisplay_ = QuartzDisplay::nearestDisplayForRect(windowRect_);
}

void StatusItemController::updateSaveShortcutViewControllerIfOpen() {
  if (isSavePopoverShown()) updateSaveShortcutViewController();
}

void StatusItemController::observeTrackedElements() {
  const std::weak_ptr<StatusItemController> weak = weak_from_this();
  const auto mainWindowChanged = [weak](const auto&, const auto&, const QString&) {
    if (const std::shared_ptr<StatusItemController> self = weak.lock()) {
      self->updateApplicationTracking();
      self->updateSaveShortcutViewControllerIfOpen();
    }
  };
  const auto windowChanged = [weak](const auto&, const auto&, const QString&) {
    if (const std::shared_ptr<StatusItemController> self = weak.lock()) {
      self->updateWindowRect();
      self->updateCurrentDisplay();
      self->updateSaveShortcutViewControllerIfOpen();
    }
  };
  appElement_->addObserver(AccessibilityObserver::observerForNotification(
      QString::fromLatin1(NSAccessibilityMainWindowChangedNotification), mainWindowChanged));
  windowElement_->addObserver(AccessibilityObserver::observerForNotification(
      QString::fromLatin1(NSAccessibilityWindowResizedNotification), windowChanged));
  windowElement_->addObserver(AccessibilityObserver::observerForNotification(
      QString::fromLatin1(NSAccessibilityWindowMovedNotification), windowChanged));
}
