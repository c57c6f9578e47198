#pragma once

#include <QString>
#include <cstdint>

#include "geometry/Rect.h"
#include "platform/WindowService.h"

namespace platform::kwin {

// One window as Paneward's KWin script last reported it.
struct KWinWindowRecord {
  WindowId id = 0;
  QString key;  // the compositor's id of the window
  std::int32_t pid = -1;
  QString caption;
  QString resourceClass;
  QString resourceName;
  // The desktop entry the compositor matched to the window (a Wayland app id, or what an X
  // client announces); empty when none.
  QString desktopFile;
  bool normal = false;  // an ordinary window or a dialog (no panel, desktop or pop-up)
  bool moveable = false;
  bool resizeable = false;
  Rect frame;
  int output = -1;
};

// One output with the part of it that panels leave to windows.
struct KWinOutputRecord {
  QString name;
  Rect geometry;
  Rect usable;
  double scale = 1;
};

}  // namespace platform::kwin
