#pragma once

#include <QString>
#include <cstdint>
#include <memory>

#include "platform/x11/X11Connection.h"
#include "platform/x11/X11Windows.h"
#include "support/PrivateDesktop.h"

// The desktop a benchmark runs on: a private desktop under one window manager (with a tray
// when asked), a probe connection to it, and a test window made the active window.
class BenchDesktop {
 public:
  explicit BenchDesktop(const QString& manager, bool tray = false);

  // Starts the desktop and the test window; false, with `error` set, when a part failed.
  bool start(QString* error);

  PrivateDesktop& desktop() { return desktop_; }
  platform::x11::X11Windows& windows() { return *windows_; }
  std::uint32_t window() const { return window_; }

 private:
  PrivateDesktop desktop_;
  std::unique_ptr<platform::x11::X11Connection> probe_;
  std::unique_ptr<platform::x11::X11Windows> windows_;
  std::uint32_t window_ = 0;
};
