#pragma once

#include <QString>
#include <cstdint>
#include <memory>
#include <variant>

#include "geometry/Point.h"
#include "geometry/Rect.h"
#include "geometry/Size.h"

namespace platform {

// Result codes of the accessibility interface.
enum AXError : std::int32_t {
  kAXErrorSuccess = 0,
  kAXErrorFailure = -25200,
  kAXErrorIllegalArgument = -25201,
  kAXErrorInvalidUIElement = -25202,
  kAXErrorInvalidUIElementObserver = -25203,
  kAXErrorCannotComplete = -25204,
  kAXErrorAttributeUnsupported = -25205,
  kAXErrorActionUnsupported = -25206,
  kAXErrorNotificationUnsupported = -25207,
  kAXErrorNotImplemented = -25208,
  kAXErrorNotificationAlreadyRegistered = -25209,
  kAXErrorNotificationNotRegistered = -25210,
  kAXErrorAPIDisabled = -25211,
  kAXErrorNoValue = -25212,
};

// Attribute and notification names of the accessibility interface.
inline constexpr const char* kAXFocusedApplicationAttribute = "AXFocusedApplication";
inline constexpr const char* kAXFocusedWindowAttribute = "AXFocusedWindow";
inline constexpr const char* kAXMainWindowAttribute = "AXMainWindow";
inline constexpr const char* kAXRoleAttribute = "AXRole";
inline constexpr const char* kAXPositionAttribute = "AXPosition";
inline constexpr const char* kAXSizeAttribute = "AXSize";
inline constexpr const char* kAXTitleAttribute = "AXTitle";
inline constexpr const char* kAXWindowRole = "AXWindow";
inline constexpr const char* kAXApplicationRole = "AXApplication";
inline constexpr const char* kAXMainWindowChangedNotification = "AXMainWindowChanged";
inline constexpr const char* kAXWindowMovedNotification = "AXWindowMoved";
inline constexpr const char* kAXWindowResizedNotification = "AXWindowResized";

// Value types of a boxed geometry value.
enum AXValueType : std::int32_t {
  kAXValueIllegalType = 0,
  kAXValueCGPointType = 1,
  kAXValueCGSizeType = 2,
  kAXValueCGRectType = 3,
  kAXValueCFRangeType = 4,
};

struct AXRange {
  std::uint64_t location = 0;
  std::uint64_t length = 0;
  friend bool operator==(const AXRange&, const AXRange&) = default;
};

// A boxed geometry value as the accessibility interface passes it.
struct AXValue {
  std::variant<Point, Size, Rect, AXRange> value;
  AXValueType type() const { return static_cast<AXValueType>(value.index() + 1); }
};

// An element of another application (an application, a window, the system-wide element).
// Backends subclass it; shared ownership stands for the platform's retain and release.
class AXElementHandle {
 public:
  virtual ~AXElementHandle() = default;
};
using AXElementRef = std::shared_ptr<AXElementHandle>;

// The value of an attribute: nothing, text, a number, an element or a boxed value.
using AXAttributeValue = std::variant<std::monostate, QString, double, AXElementRef, AXValue>;

// A platform observer: delivers notifications of one process's elements on the main
// thread, while its source is scheduled on the main loop.
class AXObserverHandle {
 public:
  virtual ~AXObserverHandle() = default;
};
using AXObserverRef = std::shared_ptr<AXObserverHandle>;
using AXObserverCallback = void (*)(const AXObserverRef& observer, const AXElementRef& element,
                                    const QString& notification, void* context);

// The accessibility interface: read and write attributes of other applications' elements,
// observe their notifications, and ask whether this process may do so.
class AccessibilityService {
 public:
  virtual ~AccessibilityService() = default;

  virtual bool isProcessTrusted() = 0;
  virtual bool isProcessTrustedWithPrompt(bool prompt) = 0;

  virtual AXElementRef createSystemWide() = 0;
  virtual AXElementRef createApplication(std::int32_t pid) = 0;
  virtual AXError copyAttributeValue(const AXElementRef& element, const QString& attribute,
                                     AXAttributeValue* value) = 0;
  virtual AXError setAttributeValue(const AXElementRef& element, const QString& attribute,
                                    const AXAttributeValue& value) = 0;
  virtual AXError isAttributeSettable(const AXElementRef& element, const QString& attribute,
                                      bool* settable) = 0;
  virtual AXError getPid(const AXElementRef& element, std::int32_t* pid) = 0;
  // The steps in which a window takes sizes (a terminal's character cell), per axis, 0 in
  // an axis without steps; kAXErrorAttributeUnsupported where the platform does not say.
  virtual AXError copyResizeIncrements(const AXElementRef& element, Size* increments) {
    (void)element;
    if (increments) *increments = Size();
    return kAXErrorAttributeUnsupported;
  }

  virtual AXError createObserver(std::int32_t pid, AXObserverCallback callback,
                                 AXObserverRef* observer) = 0;
  virtual AXError addNotification(const AXObserverRef& observer, const AXElementRef& element,
                                  const QString& notification, void* context) = 0;
  virtual AXError removeNotification(const AXObserverRef& observer, const AXElementRef& element,
                                     const QString& notification) = 0;
  // Schedules / unschedules the observer's source on the main loop's default mode.
  virtual void addObserverToMainLoop(const AXObserverRef& observer) = 0;
  virtual void removeObserverFromMainLoop(const AXObserverRef& observer) = 0;
};

}  // namespace platform
