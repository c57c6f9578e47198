#include "app/FocusTracker.h"

#include "accessibility/AccessibilityElement.h"
#include "accessibility/AccessibilityHelper.h"
#include "accessibility/AccessibilityObserver.h"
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

FocusTracker::FocusTracker() = default;

// The elements take their observers with them; the observers' callbacks hold the tracker
// weakly.
FocusTracker::~FocusTracker() = default;

void FocusTracker::updateApplicationTracking() {
  if (WorkspaceUtils::isFrontmostAppThisApp()) return;
  if (!updateCurrentApplication()) return;
  updateApplicationTrackingElements();
}

std::optional<platform::RunningApplication> FocusTracker::updateCurrentApplication() {
  currentApplication_ = workspace().frontmostApplication();
  return currentApplication_;
}

void FocusTracker::updateApplicationTrackingElements() {
  // The same application with the same focused window keeps its elements and observers: only
  // the frame and the display are read again.
  if (appElement_ && windowElement_ && currentApplication_ &&
      appElement_->element().pid == currentApplication_->processIdentifier) {
    const std::shared_ptr<AccessibilityElement> focused =
        appElement_->accessibilityElementForAttribute(
            QString::fromLatin1(NSAccessibilityFocusedWindowAttribute));
    if (focused && focused->element() == windowElement_->element()) {
      updateWindowRect();
      updateCurrentDisplay();
      return;
    }
  }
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

std::shared_ptr<AccessibilityElement> FocusTracker::updateApplicationElement() {
  appElement_ = currentApplication_ ? AccessibilityHelper::applicationElementFromPid(
                                          platform::Platform::current().windows(),
                                          currentApplication_->processIdentifier)
                                    : nullptr;
  return appElement_;
}

std::shared_ptr<AccessibilityElement> FocusTracker::updateWindowElement() {
  windowElement_ = appElement_ ? appElement_->accessibilityElementForAttribute(
                                     QString::fromLatin1(NSAccessibilityFocusedWindowAttribute))
                               : nullptr;
  return windowElement_;
}

void FocusTracker::updateWindowRect() {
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

void FocusTracker::updateCurrentDisplay() {
  // A window left on no display (its monitor unplugged) belongs to the nearest one, so that
  // a capture records real display bounds and a move has proportions to keep.
  currentDisplay_ = QuartzDisplay::nearestDisplayForRect(windowRect_);
}

void FocusTracker::observeTrackedElements() {
  const std::weak_ptr<FocusTracker> weak = weak_from_this();
  const auto mainWindowChanged = [weak](const auto&, const auto&, const QString&) {
    if (const std::shared_ptr<FocusTracker> self = weak.lock()) {
      self->updateApplicationTracking();
      emit self->changed();
    }
  };
  const auto windowChanged = [weak](const auto&, const auto&, const QString&) {
    if (const std::shared_ptr<FocusTracker> self = weak.lock()) {
      self->updateWindowRect();
      self->updateCurrentDisplay();
      emit self->changed();
    }
  };
  appElement_->addObserver(AccessibilityObserver::observerForNotification(
      QString::fromLatin1(NSAccessibilityMainWindowChangedNotification), mainWindowChanged));
  windowElement_->addObserver(AccessibilityObserver::observerForNotification(
      QString::fromLatin1(NSAccessibilityWindowResizedNotification), windowChanged));
  windowElement_->addObserver(AccessibilityObserver::observerForNotification(
      QString::fromLatin1(NSAccessibilityWindowMovedNotification), windowChanged));
}
