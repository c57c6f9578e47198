#pragma once

#include <QString>
#include <functional>
#include <memory>

namespace platform {
class Subscription;
}

class AccessibilityElement;

// One notification subscription on one element: while installed it holds a subscription
// of the windows service (a window's moves or resizes, or an application's focus changes)
// and calls back on the main thread.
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
  bool isInstalled() const { return subscription_ != nullptr; }
  std::shared_ptr<AccessibilityElement> element() const { return element_.lock(); }
  void setElement(const std::shared_ptr<AccessibilityElement>& element) { element_ = element; }

 private:
  // Delivers the notification to the callback, keeping this observer and its element alive
  // while it runs.
  void deliver();

  QString notification_;
  Callback callback_;
  std::unique_ptr<platform::Subscription> subscription_;
  std::weak_ptr<AccessibilityElement> element_;
};
