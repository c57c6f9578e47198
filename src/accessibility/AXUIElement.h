#pragma once

#include <cstdint>

#include "platform/WindowService.h"

// Attribute, role and notification names of the accessibility bridge.
inline constexpr const char* NSAccessibilityRoleAttribute = "AXRole";
inline constexpr const char* NSAccessibilityPositionAttribute = "AXPosition";
inline constexpr const char* NSAccessibilitySizeAttribute = "AXSize";
inline constexpr const char* NSAccessibilityTitleAttribute = "AXTitle";
inline constexpr const char* NSAccessibilityFocusedApplicationAttribute = "AXFocusedApplication";
inline constexpr const char* NSAccessibilityFocusedWindowAttribute = "AXFocusedWindow";
inline constexpr const char* NSAccessibilityMainWindowAttribute = "AXMainWindow";
inline constexpr const char* NSAccessibilityWindowRole = "AXWindow";
inline constexpr const char* NSAccessibilityApplicationRole = "AXApplication";
inline constexpr const char* NSAccessibilitySystemWideRole = "AXSystemWide";
inline constexpr const char* NSAccessibilityMainWindowChangedNotification = "AXMainWindowChanged";
inline constexpr const char* NSAccessibilityWindowMovedNotification = "AXWindowMoved";
inline constexpr const char* NSAccessibilityWindowResizedNotification = "AXWindowResized";

// What an element of the bridge stands for: the system-wide element, an application by the
// workspace's number for it, or a window of the windows service.
struct AXUIElement {
  enum class Kind { SystemWide, Application, Window };

  Kind kind = Kind::SystemWide;
  std::int32_t pid = -1;          // an application's number
  platform::WindowId window = 0;  // a window's identifier

  static AXUIElement systemWide() { return {}; }
  static AXUIElement application(std::int32_t pid) { return {Kind::Application, pid, 0}; }
  static AXUIElement windowWithId(platform::WindowId window) { return {Kind::Window, -1, window}; }
  friend bool operator==(const AXUIElement&, const AXUIElement&) = default;
};
