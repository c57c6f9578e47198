#pragma once

// The driver of one desktop that the contract suites (DesktopContract.h,
// WindowServiceContract.h) run on, and their small helpers. No window-system types: a
// backend's test binary implements the driver with whatever its desktop offers.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QString>
#include <QThread>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "geometry/Point.h"
#include "geometry/Rect.h"
#include "geometry/Size.h"
#include "platform/Platform.h"

namespace contract {

// Drives one desktop: makes and handles windows of other applications the way their
// owners or the user would, and reads them back from the desktop itself.
class DesktopDriver {
 public:
  using WindowId = std::uint32_t;
  virtual ~DesktopDriver() = default;

  virtual platform::Platform& platform() = 0;
  // A window of a new application, about `size` large, focused and frontmost.
  virtual WindowId makeWindow(Size size, bool fixedSize) = 0;
  virtual std::int32_t pidOf(WindowId window) = 0;
  // The frame (with decorations) as the desktop itself has it; none once it is gone.
  virtual std::optional<Rect> frameOf(WindowId window) = 0;
  virtual void focus(WindowId window) = 0;
  virtual void destroy(WindowId window) = 0;
  // Someone other than this program moves the window.
  virtual void moveElsewhere(WindowId window, Point origin) = 0;
  // The user presses a combination (virtual key code, hot-key modifiers).
  virtual void pressHotKey(std::uint32_t keyCode, std::uint32_t modifiers) = 0;
  // The user holds the modifier keys of these device-independent flags down, letting go
  // of any others (0 lets go of all).
  virtual void holdModifiers(std::uint64_t flags) = 0;
  // A display named `name` is attached with these bounds / detached again.
  virtual void attachDisplay(const QString& name, const Rect& bounds) = 0;
  virtual void detachDisplay(const QString& name) = 0;
  // Returns once the desktop has handled everything asked of it so far and the program
  // has seen all that came of it: what did not happen by then does not happen.
  virtual void settle() = 0;

  // What the window-service contract (WindowServiceContract.h) needs besides; a driver
  // that leaves these out fails the cases that use them.
  // The desktop maximizes the window in both directions, as the user would.
  virtual void maximize(WindowId window) { unsupported("maximize", window); }
  // Whether the desktop has the window maximized (in either direction) or full-screen.
  virtual bool isMaximized(WindowId window) { return unsupported("isMaximized", window); }
  // How many requests to move or resize the window have reached the desktop since it was
  // made.
  virtual int moveResizeRequests(WindowId window) {
    return unsupported("moveResizeRequests", window);
  }
  // Another program grabs the combination (virtual key code, hot-key modifiers) / lets it go.
  virtual void grabElsewhere(std::uint32_t keyCode, std::uint32_t modifiers) {
    unsupported("grabElsewhere", keyCode | modifiers);
  }
  virtual void releaseElsewhere(std::uint32_t keyCode, std::uint32_t modifiers) {
    unsupported("releaseElsewhere", keyCode | modifiers);
  }
  // A virtual key code that this desktop's keyboard cannot type.
  virtual std::uint32_t missingKeyCode() { return unsupported("missingKeyCode", 0); }

 private:
  static int unsupported(const char* what, std::uint64_t argument) {
    ADD_FAILURE() << "this desktop's driver has no " << what << " (" << argument << ")";
    return 0;
  }
};

using DriverFactory = std::function<std::unique_ptr<DesktopDriver>()>;

// Runs the event loop until `condition` holds or the time is up.
inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds timeout = std::chrono::milliseconds(5000)) {
  QDeadlineTimer deadline(timeout);
  while (!condition()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::msleep(1);
  }
  return true;
}

// Runs what was posted to the event loop before this call (posted events run in order).
inline void runPostedEvents() {
  bool reached = false;
  QMetaObject::invokeMethod(
      QCoreApplication::instance(), [&reached] { reached = true; }, Qt::QueuedConnection);
  eventually([&reached] { return reached; });
}

// A backend under test: its name shows in the test names (".../Sim", ".../X11").
struct Backend {
  const char* name;
  DriverFactory makeDriver;
};

inline void PrintTo(const Backend& backend, std::ostream* os) { *os << backend.name; }

inline std::string backendName(const ::testing::TestParamInfo<Backend>& info) {
  return info.param.name;
}

}  // namespace contract
