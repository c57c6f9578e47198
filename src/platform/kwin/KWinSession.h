#pragma once

#include <QString>

namespace platform::kwin {

// What the session says about KWin, asked before any backend is made.
class KWinSession {
 public:
  // Whether the session is a Wayland one (XDG_SESSION_TYPE or WAYLAND_DISPLAY).
  static bool isWayland();
  // Whether org.kde.KWin is on the session bus.
  static bool compositorOnBus();
  // KWin's version ("5.27.5") from its support information; empty when it does not say.
  static QString compositorVersion();
};

}  // namespace platform::kwin
