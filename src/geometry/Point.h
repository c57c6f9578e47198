#pragma once

// A point in the global desktop space (top-left origin, y downward), in points.
struct Point {
  double x = 0;
  double y = 0;

  friend bool operator==(const Point&, const Point&) = default;
};
