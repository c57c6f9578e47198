#pragma once

#include "geometry/Point.h"
#include "geometry/Rect.h"

class QScreen;

namespace platform {

// Converts between the toolkit's logical pixels and the window system's pixels on one
// screen. The toolkit scales each screen about its top-left corner, which is the same
// point in both spaces: native = origin + (logical - origin) × ratio. Both spaces place
// windows on whole pixels, so every conversion rounds to them, half up (the same way on
// either side of the origin). A rectangle's edges are rounded, not its size, so that
// rectangles which touch in one space touch in the other.
class DevicePixelRatio {
 public:
  // A ratio that is not a positive number counts as 1.
  explicit DevicePixelRatio(double ratio = 1.0, Point origin = {});

  // The conversion of `screen` (1 about the origin when there is none).
  static DevicePixelRatio ofScreen(const QScreen* screen);
  // The conversion of the screen holding the point, given in logical / in native pixels;
  // the primary screen's when no screen holds it.
  static DevicePixelRatio atLogicalPoint(Point logical);
  static DevicePixelRatio atNativePoint(Point native);

  double ratio() const { return ratio_; }
  Point origin() const { return origin_; }

  Point toNative(Point logical) const;
  Point toLogical(Point native) const;
  Rect toNative(const Rect& logical) const;
  Rect toLogical(const Rect& native) const;

 private:
  double ratio_;
  Point origin_;
};

}  // namespace platform
