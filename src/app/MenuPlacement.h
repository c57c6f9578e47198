#pragma once

#include <QRect>
#include <QSize>

// Where the status menu opens beside its icon, in logical pixels.
class MenuPlacement {
 public:
  // The rectangle of a menu of `size` beside `icon` within `area` (the available area of the
  // icon's screen): just below the icon when it fits there, else just above it when it fits
  // there, else on the side with more room and as tall as that room (the menu then scrolls).
  // Its left edge is the icon's, moved left as far as it takes to keep the menu in the area.
  static QRect besideIcon(const QSize& size, const QRect& icon, const QRect& area);
};
