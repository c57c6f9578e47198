#include "platform/DevicePixelRatio.h"

#include <gtest/gtest.h>

#include <limits>
#include <ostream>

inline std::ostream& operator<<(std::ostream& os, const Rect& r) {
  return os << "{" << r.x() << ", " << r.y() << ", " << r.width() << " x " << r.height() << "}";
}
inline std::ostream& operator<<(std::ostream& os, const Point& p) {
  return os << "{" << p.x << ", " << p.y << "}";
}

namespace {

using platform::DevicePixelRatio;

struct RectCase {
  double ratio;
  Point origin;
  Rect logical;
  Rect native;  // logical → native
  Rect back;    // native → logical again
};

// Screens at the origin, to the right of it and to the left of it (negative coordinates),
// with edges that fall on half pixels: edges round half up, and sizes follow the edges.
const RectCase kRectCases[] = {
    {1.0, {0, 0}, {10, 20, 30, 40}, {10, 20, 30, 40}, {10, 20, 30, 40}},
    {1.0, {1440, 0}, {1500.4, 10.6, 24, 24}, {1500, 11, 24, 24}, {1500, 11, 24, 24}},
    {2.0, {0, 0}, {10, 20, 30, 40}, {20, 40, 60, 80}, {10, 20, 30, 40}},
    {2.0, {1440, 0}, {1450, 5, 12, 12}, {1460, 10, 24, 24}, {1450, 5, 12, 12}},
    {2.0, {-1920, 0}, {-1900, 0, 10, 10}, {-1880, 0, 20, 20}, {-1900, 0, 10, 10}},
    // 1.5: 1 → 1.5 → 2 and 3 → 4.5 → 5, so a 2-pixel rect at 1 becomes 3 wide at 2.
    {1.5, {0, 0}, {1, 1, 2, 2}, {2, 2, 3, 3}, {1, 1, 2, 2}},
    {1.5, {0, 0}, {10, 0, 16, 16}, {15, 0, 24, 24}, {10, 0, 16, 16}},
    // About a screen at -100: -99 → -98.5 → -98 (half up, not away from zero).
    {1.5, {-100, 0}, {-99, 0, 1, 1}, {-98, 0, 1, 2}, {-99, 0, 1, 1}},
};

TEST(DevicePixelRatio, RectsConvertEdgeByEdgeAndRoundHalfUp) {
  for (const RectCase& c : kRectCases) {
    const DevicePixelRatio scale(c.ratio, c.origin);
    const Rect native = scale.toNative(c.logical);
    EXPECT_EQ(native, c.native) << "ratio " << c.ratio << " origin " << c.origin << " rect "
                                << c.logical;
    EXPECT_EQ(scale.toLogical(native), c.back) << "ratio " << c.ratio << " rect " << native;
  }
}

TEST(DevicePixelRatio, AdjacentRectsStayAdjacent) {
  // Rounding sizes instead of edges would open a gap or an overlap between neighbours.
  for (const double ratio : {1.0, 1.25, 1.5, 1.75, 2.0}) {
    const DevicePixelRatio scale(ratio, {0, 0});
    for (int x = 0; x < 20; ++x) {
      const Rect left = scale.toNative(Rect(x, 0, 3, 3));
      const Rect right = scale.toNative(Rect(x + 3, 0, 5, 3));
      EXPECT_EQ(left.maxX(), right.x()) << "ratio " << ratio << " x " << x;
    }
  }
}

struct PointCase {
  double ratio;
  Point origin;
  Point logical;
  Point native;
  Point back;
};

const PointCase kPointCases[] = {
    {1.0, {0, 0}, {7, 9}, {7, 9}, {7, 9}},
    {2.0, {0, 0}, {7, 9}, {14, 18}, {7, 9}},
    {2.0, {1440, 900}, {1441, 901}, {1442, 902}, {1441, 901}},
    {1.5, {0, 0}, {3, 5}, {5, 8}, {3, 5}},       // 4.5 → 5, 7.5 → 8
    {1.5, {0, 0}, {1, 0}, {2, 0}, {1, 0}},       // 1.5 → 2; 2 / 1.5 = 1.33 → 1
    {1.5, {-10, 0}, {-9, 0}, {-8, 0}, {-9, 0}},  // -8.5 → -8
};

TEST(DevicePixelRatio, PointsScaleAboutTheScreenOrigin) {
  for (const PointCase& c : kPointCases) {
    const DevicePixelRatio scale(c.ratio, c.origin);
    EXPECT_EQ(scale.toNative(c.logical), c.native) << "ratio " << c.ratio << " " << c.logical;
    EXPECT_EQ(scale.toLogical(c.native), c.back) << "ratio " << c.ratio << " " << c.native;
  }
}

TEST(DevicePixelRatio, ARatioThatIsNoPositiveNumberCountsAsOne) {
  for (const double ratio : {0.0, -2.0, std::numeric_limits<double>::quiet_NaN(),
                             std::numeric_limits<double>::infinity()}) {
    const DevicePixelRatio scale(ratio, {5, 5});
    EXPECT_EQ(scale.ratio(), 1.0);
    EXPECT_EQ(scale.toNative(Rect(1, 2, 3, 4)), Rect(1, 2, 3, 4));
  }
}

TEST(DevicePixelRatio, OffscreenScreensAreOneToOne) {
  // The test toolkit's screen: ratio 1 about its corner, found by either kind of point.
  const DevicePixelRatio logical = DevicePixelRatio::atLogicalPoint({10, 10});
  const DevicePixelRatio native = DevicePixelRatio::atNativePoint({10, 10});
  EXPECT_EQ(logical.ratio(), 1.0);
  EXPECT_EQ(native.ratio(), 1.0);
  EXPECT_EQ(logical.toNative(Rect(3, 4, 5, 6)), Rect(3, 4, 5, 6));
  EXPECT_EQ(DevicePixelRatio::ofScreen(nullptr).toNative(Point{2.4, 2.6}), (Point{2, 3}));
}

}  // namespace
