/*
 * Clamps the icon's edges to the area, then weighs the room under and over it against the menu's
 * height.
 */
#include "app/MenuPlacement.h"

#include <algorithm>

QRect MenuPlacement::besideIcon(const QSize& size, const QRect& icon, const QRect& area) {
  const int areaBottom = area.y() + area.height();
  const int iconBottom = icon.y() + icon.height();
  // The room on each side, within the area (an icon on a panel lies outside it).
  const int below = areaBottom - std::max(iconBottom, area.y());
  // With an area 1000 high from y 0 and an icon 40 high at y 1000, `below` is -40 and `above`
  // 1000, so a menu 300 high opens at y 700.
  const int above = std::min(icon.y(), areaBottom) - area.y();
  const int width = std::min(size.width(), area.width());
  const int x = std::max(area.x(), std::min(icon.x(), area.x() + area.width() - width));
  const int top = std::max(iconBottom, area.y());
  if (size.height() <= below) return QRect(x, top, width, size.height());
  const int bottom = std::min(icon.y(), areaBottom);
  if (size.height() <= above) return QRect(x, bottom - size.height(), width, size.height());
  if (below >= above) return QRect(x, top, width, std::max(below, 0));
  return QRect(x, area.y(), width, std::max(above, 0));
}
