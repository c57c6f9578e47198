#pragma once

#include <QString>

#include "geometry/Rect.h"
#include "geometry/Size.h"

// The archived value fields of a window state, as one value: a copy is a snapshot that
// no later change of the state reaches. The shortcut is not here: it is the state's own
// key event object, which also carries its target and its hot-key registration.
struct WindowStateFields {
  bool prefersDisplay = false;
  bool isGlobal = false;
  QString appBundleId;  // a null QString stands for "none", here and below
  QString appName;
  Rect originalWindowRect;
  Rect originalQuartzDisplayBounds;
  QString windowStateName;
  bool isDefault = false;
  bool centerWindow = false;
  Size windowScale;

  friend bool operator==(const WindowStateFields&, const WindowStateFields&) = default;
};
