#pragma once

#include <gtest/gtest.h>

#include <QProcess>
#include <QVariant>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "geometry/Rect.h"
#include "support/PrivateDesktop.h"
#include "support/ReadinessSocket.h"

namespace platform::x11 {
class X11Connection;
class X11Windows;
}  // namespace platform::x11

// A private desktop of its own with one focused window on it and the real binary running
// against it; the application is ended with SIGTERM after the test, which must end it with
// status 0. Set the monitors and the user defaults before startPaneward.
class PanewardFixture : public ::testing::Test {
 protected:
  PanewardFixture();
  ~PanewardFixture() override;

  // Starts the desktop (icewm's task bar, and with it its tray, when `taskBar`) and the
  // probe connection that reads geometry back.
  void startDesktop(bool taskBar = false);
  // A user default in the application's settings file.
  void setUserDefault(const QString& key, const QVariant& value);
  // Starts the test client (a window without size increments, so frames compare to the
  // pixel) with `geometry` ("WxH+X+Y", the client area) and focuses it; false when it never
  // showed or took the focus.
  bool startFocusedTestWindow(const QString& geometry);
  // The same with an xterm (whose size the manager rounds to whole character cells).
  bool startFocusedXterm(const QString& geometry);
  // Starts the application while the window is in front, and waits until it reports its
  // start-up done. `extra` adds to the desktop's environment.
  void startPaneward(const QProcessEnvironment& extra = {});

  // The focused window's frame (decorations included), as the X server has it now.
  Rect frame();
  // Presses the keys, then waits until the frame satisfies `wanted` and has stayed so for a
  // moment (the application's view of the window follows the manager's notices).
  bool pressAndWait(const QString& keys, const std::function<bool(const Rect&)>& wanted);
  // Waits until the frame satisfies `wanted` and has stayed so for a moment.
  bool settlesTo(const std::function<bool(const Rect&)>& wanted);

  // The frame of a centred state at `scale` of the display.
  static Rect centred(const Rect& display, double scale);
  // The frame the move to the next display gives: the offset from the display's corner and
  // the size, scaled by the two displays' sizes, in single precision as the move computes.
  static Rect moved(const Rect& frame, const Rect& from, const Rect& to);
  // Within `tolerance` pixels of `wanted` on every edge.
  static bool near(const Rect& actual, const Rect& wanted, double tolerance = 1);

  PrivateDesktop desktop;
  std::unique_ptr<platform::x11::X11Connection> probe;
  std::unique_ptr<platform::x11::X11Windows> windows;
  std::uint32_t window = 0;
  QProcess paneward;

 private:
  ReadinessSocket ready_;
};
