#include "accessibility/AccessibilityElement.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

#include "accessibility/AccessibilityObserver.h"
#include "platform/Platform.h"

namespace {

platform::AccessibilityService& ax() { return platform::Platform::current().accessibility(); }

std::optional<BoxedValue> box(const platform::AXValue& value) {
  return std::visit(
      [](const auto& v) -> std::optional<BoxedValue> {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, Point>) {
          return BoxedValue::valueWithPoint(v);
        } else if constexpr (std::is_same_v<T, Size>) {
          return BoxedValue::valueWithSize(v);
        } else if constexpr (std::is_same_v<T, Rect>) {
          return BoxedValue::valueWithRect(v);
        } else {
          return BoxedValue::valueWithRange({v.location, v.length});
        }
      },
      value.value);
}

}  // namespace

AccessibilityElement::AccessibilityElement(platform::AXElementRef element)
    : element_(std::move(element)) {}

AccessibilityElement::~AccessibilityElement() { removeAllObservers(); }

std::shared_ptr<AccessibilityElement> AccessibilityElement::elementWithAXUIElementRef(
    const platform::AXElementRef& element) {
  if (!element) return nullptr;
  return std::make_shared<AccessibilityElement>(element);
}

std::int32_t AccessibilityElement::pid() const {
  std::int32_t pid = -1;
  // Invalid element and illegal argument give -1; so does any other failure, which would
  // otherwise leave the number undefined.
  if (ax().getPid(element_, &pid) != platform::kAXErrorSuccess) return -1;
  return pid;
}

bool AccessibilityElement::actsAsRole(const QString& role) const {
  const std::optional<QString> value = stringValueForAttribute(NSAccessibilityRoleAttribute);
  return value && *value == role;
}

std::shared_ptr<AccessibilityElement> AccessibilityElement::accessibilityElementForAttribute(
    const QString& attribute) const {
  platform::AXAttributeValue value;
  if (ax().copyAttributeValue(element_, attribute, &value) != platform::kAXErrorSuccess)
    return nullptr;
  const auto* ref = std::get_if<platform::AXElementRef>(&value);
  return ref ? elementWithAXUIElementRef(*ref) : nullptr;
}

std::optional<BoxedValue> AccessibilityElement::NSValueForAttribute(
    const QString& attribute) const {
  platform::AXAttributeValue value;
  if (ax().copyAttributeValue(element_, attribute, &value) != platform::kAXErrorSuccess)
    return std::nullopt;
  const auto* boxed = std::get_if<platform::AXValue>(&value);
  return boxed ? box(*boxed) : std::nullopt;
}

std::optional<QString> AccessibilityElement::stringValueForAttribute(
    const QString& attribute) const {
  platform::AXAttributeValue value;
  if (ax().copyAttributeValue(element_, attribute, &value) != platform::kAXErrorSuccess)
    return std::nullopt;
  // A value of another kind is not handed out as text.
  const auto* text = std::get_if<QString>(&value);
  return text ? std::optional<QString>(*text) : std::nullopt;
}

void AccessibilityElement::setNSValue(const BoxedValue& value, const QString& attribute) const {
  // Matched by type signature, in this order.
  const QByteArray& type = value.objCType();
  platform::AXValue ax_value;
  std::size_t length = 0;
  if (type == BoxedValue::kPointType) {
    ax_value.value = value.pointValue();
    length = sizeof(Point);
  } else if (type == BoxedValue::kSizeType) {
    ax_value.value = value.sizeValue();
    length = sizeof(Size);
  } else if (type == BoxedValue::kRectType) {
    ax_value.value = value.rectValue();
    length = 4 * sizeof(double);
  } else if (type == BoxedValue::kRangeType) {
    const BoxedValue::Range r = value.rangeValue();
    ax_value.value = platform::AXRange{r.location, r.length};
    length = sizeof(BoxedValue::Range);
  } else {
    return;
  }
  // Bytes that are not a whole value of the kind hold nothing to write: reading them as
  // zeros would move the window to the origin or shrink it to nothing.
  if (static_cast<std::size_t>(value.bytes().size()) != length) return;
  ax().setAttributeValue(element_, attribute, ax_value);
}

void AccessibilityElement::setStringValue(const QString& value, const QString& attribute) const {
  ax().setAttributeValue(element_, attribute, value);
}

bool AccessibilityElement::isAttributeSettable(const QString& attribute) const {
  bool settable = false;
  if (ax().isAttributeSettable(element_, attribute, &settable) != platform::kAXErrorSuccess)
    return false;
  return settable;
}

bool AccessibilityElement::areAttributesSettable(const QStringList& attributes) const {
  for (const QString& attribute : attributes) {
    if (!isAttributeSettable(attribute)) return false;
  }
  return true;
}

Size AccessibilityElement::resizeIncrements() const {
  Size increments;
  if (ax().copyResizeIncrements(element_, &increments) != platform::kAXErrorSuccess) return Size();
  // The numbers come from another application's window: only sensible steps count.
  const auto step = [](double v) { return std::isfinite(v) && v > 0 ? v : 0.0; };
  return {step(increments.width), step(increments.height)};
}

void AccessibilityElement::addObserver(const std::shared_ptr<AccessibilityObserver>& observer) {
  if (!observer) return;
  // The argument may be an entry of some element's list, which the erase below would drop.
  // NOLINTNEXTLINE(performance-unnecessary-copy-initialization)
  const std::shared_ptr<AccessibilityObserver> keep = observer;
  keep->uninstallObserver();
  // An observer belongs to one element at a time: the previous element lets go of it, so
  // that its own removals can no longer reach the new subscription.
  if (const std::shared_ptr<AccessibilityElement> previous = keep->element())
    std::erase(previous->observers_, keep);
  observers_.push_back(keep);
  keep->setElement(weak_from_this().lock());
  keep->installObserver();
}

void AccessibilityElement::removeObserver(const std::shared_ptr<AccessibilityObserver>& observer) {
  // NOLINTNEXTLINE(performance-unnecessary-copy-initialization)
  const std::shared_ptr<AccessibilityObserver> keep = observer;
  const auto it = std::find(observers_.begin(), observers_.end(), keep);
  // An observer attached elsewhere is not this element's to uninstall.
  if (!keep || it == observers_.end()) return;
  keep->uninstallObserver();
  observers_.erase(std::find(observers_.begin(), observers_.end(), keep));
}

void AccessibilityElement::removeAllObservers() {
  const std::vector<std::shared_ptr<AccessibilityObserver>> snapshot = observers_;
  for (const auto& observer : snapshot) removeObserver(observer);
}
