#pragma once

#include <QString>
#include <cstdint>
#include <memory>

class AccessibilityElement;
namespace platform {
class WindowService;
}

// Entry points of the accessibility bridge: the trust check, the system-wide, application
// and focused elements, and the logging of what could not be read.
class AccessibilityHelper {
 public:
  AccessibilityHelper() = delete;

  // One log line naming what could not be read and why.
  static void logResultCode(const QString& reason, const QString& message);
  static bool accessibilityEnabled(platform::WindowService& windows);
  // Where the desktop needs a step before it lets this process move windows, tells the user
  // how; the answer is the trust state at the moment of the call.
  static bool accessibilityEnabledWithPrompt(platform::WindowService& windows);
  static std::shared_ptr<AccessibilityElement> systemElement(platform::WindowService& windows);
  static std::shared_ptr<AccessibilityElement> applicationFromSystemElement(
      platform::WindowService& windows);
  static std::shared_ptr<AccessibilityElement> applicationElementFromPid(
      platform::WindowService& windows, std::int32_t pid);
  static std::shared_ptr<AccessibilityElement> focusedWindowForApplicationFromSystemElement(
      platform::WindowService& windows);
  static std::shared_ptr<AccessibilityElement> focusedWindowForApplicationElementFromPid(
      platform::WindowService& windows, std::int32_t pid);
};
