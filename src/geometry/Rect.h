#pragma once

#include "geometry/Point.h"
#include "geometry/Size.h"

// An origin and a size in the global desktop space. Equality is exact on all four
// numbers; containment takes the left and top edges as inside and the right and bottom
// edges as outside, so two displays side by side never both contain a point.
struct Rect {
  Point origin;
  Size size;

  constexpr Rect() = default;
  constexpr Rect(double x, double y, double width, double height)
      : origin{x, y}, size{width, height} {}

  double x() const { return origin.x; }
  double y() const { return origin.y; }
  double width() const { return size.width; }
  double height() const { return size.height; }
  double maxX() const { return origin.x + size.width; }
  double maxY() const { return origin.y + size.height; }
  bool isEmpty() const { return size.width <= 0 || size.height <= 0; }

  bool contains(Point p) const {
    return p.x >= origin.x && p.x < maxX() && p.y >= origin.y && p.y < maxY();
  }
  // True when the two rectangles share some area (touching edges do not count).
  bool intersects(const Rect& o) const {
    if (isEmpty() || o.isEmpty()) return false;
    return origin.x < o.maxX() && o.origin.x < maxX() && origin.y < o.maxY() && o.origin.y < maxY();
  }

  friend bool operator==(const Rect&, const Rect&) = default;
};
