/*
 * Gives callers their starting points into the bridge, each built anew from the windows service
 * passed in, with no state kept here. The focused window can be reached in two ways: through the
 * system-wide element and the front application, where a missing step is logged, or straight from
 * a process id, where null is returned without a log line.
 */
#include "accessibility/AccessibilityHelper.h"

#include "accessibility/AccessibilityElement.h"
#include "platform/WindowService.h"
#include "system/Log.h"

void AccessibilityHelper::logResultCode(const QString& reason, const QString& message) {
  Log::info(logcat::accessibility(), message + QStringLiteral(": ") + reason);
}

bool AccessibilityHelper::accessibilityEnabled(platform::WindowService& windows) {
  return windows.isTrusted();
}

bool AccessibilityHelper::accessibilityEnabledWithPrompt(platform::WindowService& windows) {
  return windows.requestTrust();
}

std::shared_ptr<AccessibilityElement> AccessibilityHelper::systemElement(
    platform::WindowService& windows) {
  return AccessibilityElement::elementWithAXUIElementRef(windows, AXUIElement::systemWide());
}

std::shared_ptr<AccessibilityElement> AccessibilityHelper::applicationFromSystemElement(
    platform::WindowService& windows) {
  std::shared_ptr<AccessibilityElement> application =
      systemElement(windows)->accessibilityElementForAttribute(
          QString::fromLatin1(NSAccessibilityFocusedApplicationAttribute));
  if (!application)
    logResultCode(QStringLiteral("kAXErrorNoValue"),
                  QStringLiteral("can't copy attribute kAXFocusedApplicationAttribute"));
  return application;
}

// The number is not checked: any value gives an element, and one with no running process shows
// only when its attributes are read.
std::shared_ptr<AccessibilityElement> AccessibilityHelper::applicationElementFromPid(
    platform::WindowService& windows, std::int32_t pid) {
  return AccessibilityElement::elementWithAXUIElementRef(windows, AXUIElement::application(pid));
}

std::shared_ptr<AccessibilityElement>
AccessibilityHelper::focusedWindowForApplicationFromSystemElement(
    platform::WindowService& windows) {
  const std::shared_ptr<AccessibilityElement> application = applicationFromSystemElement(windows);
  // The missing application was already logged in the call above, so no second line is written.
  if (!application) return nullptr;
  std::shared_ptr<AccessibilityElement> window = application->accessibilityElementForAttribute(
      QString::fromLatin1(NSAccessibilityFocusedWindowAttribute));
  if (!window)
    logResultCode(QStringLiteral("kAXErrorNoValue"),
                  QStringLiteral("can't copy attribute NSAccessibilityFocusedWindowAttribute"));
  return window;
}

std::shared_ptr<AccessibilityElement>
AccessibilityHelper::focusedWindowForApplicationElementFromPid(platform::WindowService& windows,
                                                               std::int32_t pid) {
  // The application element is never null, so the chain needs no check. It is a temporary, and the
  // window element returned does not depend on it.
  return applicationElementFromPid(windows, pid)
      ->accessibilityElementForAttribute(
          QString::fromLatin1(NSAccessibilityFocusedWindowAttribute));
}
