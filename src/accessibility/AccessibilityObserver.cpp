/*
 * Carries one platform notification from subscription to callback. Installing creates a platform
 * observer for the element's process, puts it on the main loop and registers this object as the
 * context pointer; the static callback turns that pointer back into the object and runs the stored
 * function. An element must be set before installing, as AccessibilityElement::addObserver does. A
 * non-null observer_ marks the installed state.
 */
#include "accessibility/AccessibilityObserver.h"

#include "accessibility/AccessibilityElement.h"
#include "platform/Platform.h"

namespace {

platform::AccessibilityService& ax() { return platform::Platform::current().accessibility(); }

}  // namespace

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

void AccessibilityObserver::installObserver() {
  // Installing twice would leave the first subscription behind.
  uninstallObserver();
  const std::shared_ptr<AccessibilityElement> element = element_.lock();
  // With no element set, or one already gone, the observer stays uninstalled and nothing is
  // reported.
  if (!element) return;
  platform::AXObserverRef observer;
  if (ax().createObserver(element->pid(), &AccessibilityObserverCallback, &observer) !=
          platform::kAXErrorSuccess ||
      !observer)
    return;
  ax().addObserverToMainLoop(observer);
  observer_ = observer;
  subscribedElement_ = element->element();
  // Removal uses this copy, so setNotification on an installed observer has no effect until the
  // next install.
  subscribedNotification_ = notification_;
  ax().addNotification(observer_, subscribedElement_, subscribedNotification_, this);
}

void AccessibilityObserver::uninstallObserver() {
  if (!observer_) return;
  ax().removeObserverFromMainLoop(observer_);
  ax().removeNotification(observer_, subscribedElement_, subscribedNotification_);
  // Cleared last because both removals above need these values; the null observer_ makes a
  // repeated call return at once.
  observer_.reset();
  subscribedElement_.reset();
  subscribedNotification_.clear();
}

void AccessibilityObserver::AccessibilityObserverCallback(const platform::AXObserverRef&,
                                                          const platform::AXElementRef&,
                                                          const QString& notification,
                                                          void* context) {
  auto* raw = static_cast<AccessibilityObserver*>(context);
  if (!raw) return;
  // The callback may detach this observer, or drop the element that owns it: both stay
  // alive until the callback returns. The callback object is copied for the same reason.
  const std::shared_ptr<AccessibilityObserver> self = raw->weak_from_this().lock();
  if (!self) return;
  // Null when the element is already gone; the callback still runs and receives the null pointer.
  const std::shared_ptr<AccessibilityElement> element = self->element();
  const Callback callback = self->callback_;
  if (callback) callback(self, element, notification);
}
