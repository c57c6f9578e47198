#pragma once

#include <QProcess>
#include <QStringList>
#include <map>
#include <memory>

#include "../contract/DesktopDriver.h"
#include "MoveResizeWatch.h"

namespace platform::x11 {
class X11Connection;
class X11Platform;
class X11Windows;
}  // namespace platform::x11

// The contract suites' driver on the shared private X server: a fresh backend installed for
// the test, a connection of its own to read the server back, and a watch of the move-resize
// requests that reach the manager.
class X11DesktopDriver : public contract::DesktopDriver {
 public:
  X11DesktopDriver();
  ~X11DesktopDriver() override;

  platform::Platform& platform() override;
  platform::x11::X11Platform& x11() { return *backend_; }
  // The test client (no size increments), managed, framed and active.
  WindowId makeWindow(Size size, bool fixedSize) override;
  std::int32_t pidOf(WindowId window) override;
  std::optional<Rect> frameOf(WindowId window) override;
  void focus(WindowId window) override;
  void destroy(WindowId window) override;
  // xdotool windowmove: a configure request of another client.
  void moveElsewhere(WindowId window, Point origin) override;
  // xdotool key: XTEST presses.
  void pressHotKey(std::uint32_t keyCode, std::uint32_t modifiers) override;
  void holdModifiers(std::uint64_t flags) override;
  void attachDisplay(const QString& name, const Rect& bounds) override;
  void detachDisplay(const QString& name) override;
  void settle() override;

  // A _NET_WM_STATE request from the probe, as a pager sends it.
  void maximize(WindowId window) override;
  bool isMaximized(WindowId window) override;
  // The _NET_MOVERESIZE_WINDOW messages for the window that reached the root.
  int moveResizeRequests(WindowId window) override;
  // The test client's passive grab (the combination without lock modifiers).
  void grabElsewhere(std::uint32_t keyCode, std::uint32_t modifiers) override;
  void releaseElsewhere(std::uint32_t keyCode, std::uint32_t modifiers) override;
  // The first virtual key code the key table has no key for.
  std::uint32_t missingKeyCode() override;

 private:
  std::unique_ptr<platform::x11::X11Platform> backend_;
  std::unique_ptr<platform::x11::X11Connection> probe_;
  std::unique_ptr<platform::x11::X11Windows> windows_;
  std::unique_ptr<MoveResizeWatch> moveResizes_;
  platform::Platform* previous_ = nullptr;
  std::map<WindowId, QProcess*> clients_;
  std::map<std::pair<std::uint32_t, std::uint32_t>, QProcess*> grabbers_;
  std::uint64_t held_ = 0;
  QStringList monitors_;
};
