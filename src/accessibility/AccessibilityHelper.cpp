/*
 * Asks the platform accessibility service for elements and wraps the answers as
 * AccessibilityElement handles: the system-wide element, an application found by focus or by pid,
 * and that application's focused window. Window lookups go in two steps, first the application
 * element, then an attribute read from it. A step that yields nothing ends the lookup with a null
 * pointer, which callers must check. No element is kept between calls, so a result reflects the
 * focus at the time of asking.
 */
#include "accessibility/AccessibilityHelper.h"

#include "accessibility/AccessibilityElement.h"
#include "platform/Platform.h"
#include "system/Log.h"

namespace {

platform::AccessibilityService& ax() { return platform::Platform::current().accessibility(); }

// Null means the code has no name here; logResultCode then writes nothing.
const char* resultCodeName(std::int32_t code) {
  switch (code) {
    case platform::kAXErrorSuccess:
      return "kAXErrorSuccess";
    case platform::kAXErrorIllegalArgument:
      return "kAXErrorIllegalArgument";
    case platform::kAXErrorInvalidUIElement:
      return "kAXErrorInvalidUIElement";
    case platform::kAXErrorCannotComplete:
      return "kAXErrorCannotComplete";
    case platform::kAXErrorAttributeUnsupported:
      return "kAXErrorAttributeUnsupported";
    case platform::kAXErrorNotImplemented:
      return "kAXErrorNotImplemented";
    case platform::kAXErrorNoValue:
      return "kAXErrorNoValue";
    default:
      return nullptr;
  }
}

// Reads an element-valued attribute, logging the result code with `message` on failure.
std::shared_ptr<AccessibilityElement> copyElement(const platform::AXElementRef& from,
                                                  const char* attribute, const char* message) {
  platform::AXAttributeValue value;
  const platform::AXError error = ax().copyAttributeValue(from, attribute, &value);
  if (error != platform::kAXErrorSuccess) {
    AccessibilityHelper::logResultCode(error, QString::fromLatin1(message));
    return nullptr;
  }
  // A successful read can still hold a value of another kind. That gives null without a log line,
  // because the call itself did not fail.
  const auto* ref = std::get_if<platform::AXElementRef>(&value);
  return ref ? AccessibilityElement::elementWithAXUIElementRef(*ref) : nullptr;
}

}  // namespace

// Success has a name too, so passing it would log a line; copyElement calls this only after a
// failed read.
void AccessibilityHelper::logResultCode(std::int32_t code, const QString& message) {
  if (const char* name = resultCodeName(code))
    Log::info(logcat::accessibility(), message + QStringLiteral(": ") + QLatin1String(name));
}

bool AccessibilityHelper::accessibilityEnabled() { return ax().isProcessTrusted(); }

bool AccessibilityHelper::accessibilityEnabledWithPrompt() {
  return ax().isProcessTrustedWithPrompt(true);
}

std::shared_ptr<AccessibilityElement> AccessibilityHelper::systemElement() {
  return AccessibilityElement::elementWithAXUIElementRef(ax().createSystemWide());
}

std::shared_ptr<AccessibilityElement> AccessibilityHelper::applicationFromSystemElement() {
  return copyElement(ax().createSystemWide(), platform::kAXFocusedApplicationAttribute,
                     "can't copy attribute kAXFocusedApplicationAttribute");
}

std::shared_ptr<AccessibilityElement> AccessibilityHelper::applicationElementFromPid(
    std::int32_t pid) {
  return AccessibilityElement::elementWithAXUIElementRef(ax().createApplication(pid));
}

std::shared_ptr<AccessibilityElement>
AccessibilityHelper::focusedWindowForApplicationFromSystemElement() {
  const std::shared_ptr<AccessibilityElement> application = applicationFromSystemElement();
  if (!application) return nullptr;
  // Reading through copyElement logs a failure, whereas the pid variant below uses the element's
  // own reader, which returns null silently.
  return copyElement(application->element(), platform::kAXFocusedWindowAttribute,
                     "can't copy attribute NSAccessibilityFocusedWindowAttribute");
}

std::shared_ptr<AccessibilityElement>
AccessibilityHelper::focusedWindowForApplicationElementFromPid(std::int32_t pid) {
  const std::shared_ptr<AccessibilityElement> application = applicationElementFromPid(pid);
  if (!application) return nullptr;
  return application->accessibilityElementForAttribute(NSAccessibilityFocusedWindowAttribute);
}
