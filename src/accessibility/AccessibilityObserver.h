#pragma once

#include <QString>
#include <functional>
#include <memory>

#include "platform/AccessibilityService.h"

class AccessibilityElement;

// One notification subscription on one element. While installed it holds a platform
// observer whose source sits on the main loop; the platform hands this object back as a
// raw context pointer, so it uninstalls itself before it is freed.
class AccessibilityObserver : public std::enable_shared_from_this<AccessibilityObserver> {
 public:
  // Called with the observer, the element it is attached to, and the delivered name.
  using Callback = std::function<void(const std::shared_ptr<AccessibilityObserver>& observer,
                                      const std::shared_ptr<AccessibilityElement>& element,
                                      const QString& notification)>;

  AccessibilityObserver(QString notification, Callback callback);
  ~AccessibilityObserver();
  AccessibilityObserver(const AccessibilityObserver&) = delete;
  AccessibilityObserver& operator=(const AccessibilityObserver&) = delete;

  // A new observer, not attached and not installed.
  static std::shared_ptr<AccessibilityObserver> observerForNotification(const QString& notification,
                                                                        Callback callback);

  void installObserver();
  void uninstallObserver();

  const QString& notification() const { return notification_; }
  void setNotification(const QString& notification) { notification_ = notification; }
  const Callback& callback() const { return callback_; }
  void setCallback(Callback callback) { callback_ = std::move(callback); }
  const platform::AXObserverRef& observer() const { return observer_; }
  std::shared_ptr<AccessibilityElement> element() const { return element_.lock(); }
  void setElement(const std::shared_ptr<AccessibilityElement>& element) { element_ = element; }

 private:
  // The function the platform calls; `context` is the AccessibilityObserver.
  static void AccessibilityObserverCallback(const platform::AXObserverRef& observer,
                                            const platform::AXElementRef& element,
                                            const QString& notification, void* context);

  QString notification_;
  Callback callback_;
  platform::AXObserverRef observer_;
  std::weak_ptr<AccessibilityElement> element_;
  // The platform element and name the subscription was made with, kept while installed so
  // that it can be undone even while the attached element is being destroyed.
  platform::AXElementRef subscribedElement_;
  QString subscribedNotification_;
};
