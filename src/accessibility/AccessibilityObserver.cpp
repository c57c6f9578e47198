/*
 * Turns change signals of the windows service into calls of one callback. An observer needs its
 * element set before it is installed; installing picks the subscription that fits the notification
 * name and the kind of target, and holding that subscription is what being installed means. The
 * signal handlers refer to the observer only weakly, so a subscription does not keep it alive.
 */
#include "accessibility/AccessibilityObserver.h"

#include "accessibility/AccessibilityElement.h"
#include "platform/WindowService.h"

AccessibilityObserver::AccessibilityObserver(QString notification, Callback callback)
    : notification_(std::move(notification)), callback_(std::move(callback)) {}

AccessibilityObserver::~AccessibilityObserver() {
  uninstallObserver();
  element_.reset();
}

std::shared_ptr<AccessibilityObserver> AccessibilityObserver::observerForNotification(
    const QString& notification, Callback callback) {
  return std::make_shared<AccessibilityObserver>(notification, std::move(callback));
}

// A name that does not fit the target, such as a window move on an application, leaves the
// observer uninstalled without an error; isInstalled() tells the difference.
void AccessibilityObserver::installObserver() {
  // Installing twice would leave the first subscription behind.
  uninstallObserver();
  const std::shared_ptr<AccessibilityElement> element = element_.lock();
  if (!element) return;
  const AXUIElement& target = element->element();
  platform::WindowService& windows = element->windows();
  const std::weak_ptr<AccessibilityObserver> weak = weak_from_this();
  const bool moved = notification_ == QLatin1String(NSAccessibilityWindowMovedNotification);
  const bool resized = notification_ == QLatin1String(NSAccessibilityWindowResizedNotification);
  // A window that went has nothing left to observe.
  if (target.kind == AXUIElement::Kind::Window && (moved || resized) &&
      windows.exists(target.window)) {
    const platform::WindowChange wanted =
        moved ? platform::WindowChange::Moved : platform::WindowChange::Resized;
    subscription_ = windows.subscribeChanges(target.window, [weak, wanted](auto change) {
      // The filter is fixed at installation, so a name set later changes what is subscribed only
      // after installing again.
      if (change != wanted) return;
      if (const std::shared_ptr<AccessibilityObserver> self = weak.lock()) self->deliver();
    });
  } else if (target.kind == AXUIElement::Kind::Application &&
             notification_ == QLatin1String(NSAccessibilityMainWindowChangedNotification)) {
    // Copied because target refers into the element, which may be gone when a signal arrives.
    const std::int32_t pid = target.pid;
    subscription_ = windows.subscribeFocusChanges([weak, pid](std::int32_t changed) {
      // Focus signals carry the number of the application concerned: an observer for 120 ignores
      // one for 200.
      if (changed != pid) return;
      if (const std::shared_ptr<AccessibilityObserver> self = weak.lock()) self->deliver();
    });
  }
}

void AccessibilityObserver::uninstallObserver() { subscription_.reset(); }

void AccessibilityObserver::deliver() {
  // The callback may detach this observer, or drop the element that owns it: both stay
  // alive until the callback returns. The callback object is copied for the same reason.
  const std::shared_ptr<AccessibilityObserver> self = shared_from_this();
  const std::shared_ptr<AccessibilityElement> element = self->element();
  const Callback callback = self->callback_;
  const QString notification = notification_;
  if (callback) callback(self, element, notification);
}
