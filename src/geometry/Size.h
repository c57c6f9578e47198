#pragma once

// A width and a height in points (or pixels, where a caller says so).
struct Size {
  double width = 0;
  double height = 0;

  friend bool operator==(const Size&, const Size&) = default;
};
