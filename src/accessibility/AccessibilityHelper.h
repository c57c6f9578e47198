#pragma once

#include <QString>
#include <cstdint>
#include <memory>

class AccessibilityElement;

// Entry points of the accessibility bridge: the trust check, the system-wide, application
// and focused elements, and the logging of result codes.
class AccessibilityHelper {
 public:
  AccessibilityHelper() = delete;

  // One log line for the result codes worth reporting, nothing for the others.
  static void logResultCode(std::int32_t code, const QString& message);
  static bool accessibilityEnabled();
  // Asks the platform to prompt the user when the process is not trusted yet; the answer
  // is the trust state at the moment of the call.
  static bool accessibilityEnabledWithPrompt();
  static std::shared_ptr<AccessibilityElement> systemElement();
  static std::shared_ptr<AccessibilityElement> applicationFromSystemElement();
  static std::shared_ptr<AccessibilityElement> applicationElementFromPid(std::int32_t pid);
  static std::shared_ptr<AccessibilityElement> focusedWindowForApplicationFromSystemElement();
  static std::shared_ptr<AccessibilityElement> focusedWindowForApplicationElementFromPid(
      std::int32_t pid);
};
