/*
 * Checks the text form of points, sizes and rects in both directions. Writing is held to exact
 * strings, and reading to the numbers found in tidy, sloppy and unusable text. The last test joins
 * the two: a rect written and read back must compare equal.
 */
#include <gtest/gtest.h>

#include "geometry/GeometryText.h"

namespace {

// Seventeen significant digits are enough to tell any two doubles apart, at the price of long
// tails: 0.65 comes out as 0.65000000000000002. Negative zero keeps its sign.
TEST(GeometryText, WritesSeventeenSignificantDigits) {
  struct Case {
    Rect rect;
    const char* text;
  } cases[] = {
      {Rect(0, 0, 1440, 900), "{{0, 0}, {1440, 900}}"},
      {Rect(-1920, 0.5, 0.65, 1e21), "{{-1920, 0.5}, {0.65000000000000002, 1e+21}}"},
      {Rect(-0.0, 0.00001, 0.9, 0.8),
       "{{-0, 1.0000000000000001e-05}, {0.90000000000000002, 0.80000000000000004}}"},
      {Rect(146.33333333333337, 728.33333333333337, 135.66666666666663, 69.666666666666629),
       "{{146.33333333333337, 728.33333333333337}, {135.66666666666663, 69.666666666666629}}"},
  };
  for (const Case& c : cases) EXPECT_EQ(NSStringFromRect(c.rect), QLatin1String(c.text));
  EXPECT_EQ(NSStringFromSize(Size{0.65, 1}), QStringLiteral("{0.65000000000000002, 1}"));
  EXPECT_EQ(NSStringFromPoint(Point{3, 4.25}), QStringLiteral("{3, 4.25}"));
}

// Numbers fill x, y, width and height in the order they appear, whatever stands between them. The
// letter-strewn case holds a fifth number, 312, which is dropped.
TEST(GeometryText, ReadsTolerantly) {
  struct Case {
    const char* text;
    Rect rect;
  } cases[] = {
      {"{{0, 0}, {1440, 900}}", Rect(0, 0, 1440, 900)},
      {"{{146.33333333333337, 728.33333333333337}, {135.66666666666663, 69.666666666666629}}",
       Rect(146.33333333333337, 728.33333333333337, 135.66666666666663, 69.666666666666629)},
      {"{{1440.0, 900.0}, {0.65, 0.333333}}", Rect(1440, 900, 0.65, 0.333333)},  // other writers
      {"{{1,2},{3,4}}", Rect(1, 2, 3, 4)},
      {"  {{ -1 , +2 } , { 3e2 , .5 }}", Rect(-1, 2, 300, 0.5)},
      {"-0.6a5.4das-105.7bfh24.3dfas;hk312}}", Rect(-0.6, 5.4, -105.7, 24.3)},
      {"{{10, 20}}", Rect(10, 20, 0, 0)},  // missing numbers are 0
      {"", Rect()},
      {"not a rectangle", Rect()},
      {"{{1e999, -inf}, {nan, 5}}", Rect(0, 0, 5, 0)},  // unusable numbers are 0
  };
  for (const Case& c : cases) EXPECT_EQ(NSRectFromString(QLatin1String(c.text)), c.rect) << c.text;
  EXPECT_EQ(NSSizeFromString("{0.65000000000000002, 0.65000000000000002}"), (Size{0.65, 0.65}));
  EXPECT_EQ(NSSizeFromString("{7}"), (Size{7, 0}));
  EXPECT_EQ(NSPointFromString("{-3, 4.25}"), (Point{-3, 4.25}));
}

TEST(GeometryText, RoundTripsEveryDouble) {
  // The last value is the double nearest to zero, so v / 7 underflows to zero while v * 7 stays
  // exact.
  for (double v : {0.1, 1.0 / 3, 2.0 / 3 * 1e-300, 123456789.123456789, -5e-324}) {
    const Rect r(v, -v, v * 7, v / 7);
    EXPECT_EQ(NSRectFromString(NSStringFromRect(r)), r) << NSStringFromRect(r).toStdString();
  }
}

}  // namespace
