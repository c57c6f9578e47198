#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "accessibility/AXUIElement.h"
#include "accessibility/BoxedValue.h"
#include "geometry/Rect.h"

class AccessibilityObserver;
namespace platform {
class WindowService;
}

// A handle on one element of another application (an application, a window, the
// system-wide element). It answers the bridge's attributes from the windows service,
// converts their values, and owns the observers attached to it; destroying it detaches them.
class AccessibilityElement : public std::enable_shared_from_this<AccessibilityElement> {
 public:
  AccessibilityElement(platform::WindowService& windows, AXUIElement element);
  ~AccessibilityElement();
  AccessibilityElement(const AccessibilityElement&) = delete;
  AccessibilityElement& operator=(const AccessibilityElement&) = delete;

  static std::shared_ptr<AccessibilityElement> elementWithAXUIElementRef(
      platform::WindowService& windows, const AXUIElement& element);
  static std::shared_ptr<AccessibilityElement> initWithAXUIElementRef(
      platform::WindowService& windows, const AXUIElement& element) {
    return elementWithAXUIElementRef(windows, element);
  }

  // The owner's process id; -1 for the system-wide element and for a window that is gone.
  std::int32_t pid() const;
  bool actsAsRole(const QString& role) const;
  std::shared_ptr<AccessibilityElement> accessibilityElementForAttribute(
      const QString& attribute) const;
  // A boxed point or size; none on failure or for attributes of other kinds.
  std::optional<BoxedValue> NSValueForAttribute(const QString& attribute) const;
  // None on failure, and for attributes that are not text.
  std::optional<QString> stringValueForAttribute(const QString& attribute) const;
  // Writes never report failure; a value of another kind than a point for the position or
  // a size for the size writes nothing. Each write is one request of the whole frame.
  void setNSValue(const BoxedValue& value, const QString& attribute) const;
  // Text attributes of other applications are not written: nothing happens.
  void setStringValue(const QString& value, const QString& attribute) const;
  // Asks for the whole frame in one request; `done` (may be empty) gets the frame the
  // window got, none when it is gone or refused.
  void setFrame(const Rect& frame, std::function<void(std::optional<Rect>)> done = {}) const;
  bool isAttributeSettable(const QString& attribute) const;
  // Stops at the first attribute that is not settable; true for an empty list.
  bool areAttributesSettable(const QStringList& attributes) const;
  // The steps in which the window takes sizes, per axis; zero where it has none or the
  // platform does not say (and for negative or non-finite answers).
  Size resizeIncrements() const;
  // Brings the window's application to the front and focuses the window; false for any
  // other element and for a window that is gone.
  bool activate() const;

  void addObserver(const std::shared_ptr<AccessibilityObserver>& observer);
  void removeObserver(const std::shared_ptr<AccessibilityObserver>& observer);
  void removeAllObservers();

  const AXUIElement& element() const { return element_; }
  platform::WindowService& windows() const { return windows_; }
  const std::vector<std::shared_ptr<AccessibilityObserver>>& observers() const {
    return observers_;
  }

 private:
  std::optional<Rect> frame() const;
  // Asks for the frame, noting it as the one asked for until the desktop answers.
  void request(const Rect& frame, std::function<void(std::optional<Rect>)> done) const;

  platform::WindowService& windows_;
  AXUIElement element_;
  mutable std::optional<Rect> asked_;
  std::vector<std::shared_ptr<AccessibilityObserver>> observers_;
};
