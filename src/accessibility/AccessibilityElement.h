#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "accessibility/BoxedValue.h"
#include "platform/AccessibilityService.h"

class AccessibilityObserver;

// Attribute names of the accessibility interface, as the bridge's callers name them.
inline constexpr const char* NSAccessibilityRoleAttribute = platform::kAXRoleAttribute;
inline constexpr const char* NSAccessibilityPositionAttribute = platform::kAXPositionAttribute;
inline constexpr const char* NSAccessibilitySizeAttribute = platform::kAXSizeAttribute;
inline constexpr const char* NSAccessibilityTitleAttribute = platform::kAXTitleAttribute;
inline constexpr const char* NSAccessibilityFocusedWindowAttribute =
    platform::kAXFocusedWindowAttribute;
inline constexpr const char* NSAccessibilityMainWindowAttribute = platform::kAXMainWindowAttribute;
inline constexpr const char* NSAccessibilityMainWindowChangedNotification =
    platform::kAXMainWindowChangedNotification;
inline constexpr const char* NSAccessibilityWindowMovedNotification =
    platform::kAXWindowMovedNotification;
inline constexpr const char* NSAccessibilityWindowResizedNotification =
    platform::kAXWindowResizedNotification;

// A handle on one element of another application (an application, a window, the
// system-wide element). It holds its own reference to the platform element, converts
// attribute values, and owns the observers attached to it; destroying it detaches them.
class AccessibilityElement : public std::enable_shared_from_this<AccessibilityElement> {
 public:
  explicit AccessibilityElement(platform::AXElementRef element);
  ~AccessibilityElement();
  AccessibilityElement(const AccessibilityElement&) = delete;
  AccessibilityElement& operator=(const AccessibilityElement&) = delete;

  // None for a null reference.
  static std::shared_ptr<AccessibilityElement> elementWithAXUIElementRef(
      const platform::AXElementRef& element);
  static std::shared_ptr<AccessibilityElement> initWithAXUIElementRef(
      const platform::AXElementRef& element) {
    return elementWithAXUIElementRef(element);
  }

  // The owner's process id; -1 when the element is invalid or the argument illegal.
  std::int32_t pid() const;
  bool actsAsRole(const QString& role) const;
  std::shared_ptr<AccessibilityElement> accessibilityElementForAttribute(
      const QString& attribute) const;
  // A boxed point, size, rect or range; none on failure or for values of other kinds.
  std::optional<BoxedValue> NSValueForAttribute(const QString& attribute) const;
  // None on failure, and for values that are not text.
  std::optional<QString> stringValueForAttribute(const QString& attribute) const;
  // Writes never report failure; a value of another kind than the four writes nothing.
  void setNSValue(const BoxedValue& value, const QString& attribute) const;
  void setStringValue(const QString& value, const QString& attribute) const;
  bool isAttributeSettable(const QString& attribute) const;
  // Stops at the first attribute that is not settable; true for an empty list.
  bool areAttributesSettable(const QStringList& attributes) const;
  // The steps in which the window takes sizes, per axis; zero where it has none or the
  // platform does not say (and for negative or non-finite answers).
  Size resizeIncrements() const;

  void addObserver(const std::shared_ptr<AccessibilityObserver>& observer);
  void removeObserver(const std::shared_ptr<AccessibilityObserver>& observer);
  void removeAllObservers();

  const platform::AXElementRef& element() const { return element_; }
  const std::vector<std::shared_ptr<AccessibilityObserver>>& observers() const {
    return observers_;
  }

 private:
  platform::AXElementRef element_;
  std::vector<std::shared_ptr<AccessibilityObserver>> observers_;
};
