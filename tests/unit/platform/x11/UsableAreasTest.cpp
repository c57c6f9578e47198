/*
 * Checks how the usable part of each monitor is worked out from edge reservations (struts), the
 * root's work area and panel rectangles, and how a strut is read from lists of numbers. The first
 * test runs a table of layouts through UsableAreas::compute, with the helpers below building the
 * struts and printing the areas of a row that fails. The second test feeds strutFrom lists of
 * different lengths and compares whole Strut values. Coordinates are those of the root, which
 * spans all the monitors.
 */
#include "platform/x11/UsableAreas.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using platform::x11::UsableAreas;
using Strut = UsableAreas::Strut;

std::string describe(const std::vector<Rect>& areas) {
  std::string text;
  for (const Rect& r : areas) {
    // The casts drop any fraction, so two areas that differ by less than a pixel print alike here
    // although the comparison tells them apart.
    text += "{" + std::to_string(int(r.x())) + "," + std::to_string(int(r.y())) + " " +
            std::to_string(int(r.width())) + "x" + std::to_string(int(r.height())) + "} ";
  }
  return text;
}

// A band along the top of the root over columns [start, end], and the like for the others.
Strut top(double depth, double start, double end) {
  // The fields not set here keep Strut's defaults. The "partial before full" row below compares
  // them with zeros read from a list.
  Strut s;
  s.top = depth;
  s.topStartX = start;
  s.topEndX = end;
  return s;
}
// The depth is measured up from the root's bottom, not the monitor's. On a root 1080 high a depth
// of 200 starts at y 880, so L, which ends at 900, loses 20 rows, while a depth of 25 starts at
// 1055 and misses L.
Strut bottom(double depth, double start, double end) {
  Strut s;
  s.bottom = depth;
  s.bottomStartX = start;
  s.bottomEndX = end;
  return s;
}
// The span is in rows here, and the depth runs from the root's left edge. A depth of 1500 passes
// over all 1440 columns of L and takes 60 from R.
Strut left(double depth, double start, double end) {
  Strut s;
  s.left = depth;
  s.leftStartY = start;
  s.leftEndY = end;
  return s;
}
// The depth runs back from the root's right edge: 40 on a root 3360 wide starts at x 3320, so R
// keeps 1880 of its 1920 columns.
Strut right(double depth, double start, double end) {
  Strut s;
  s.right = depth;
  s.rightStartY = start;
  s.rightEndY = end;
  return s;
}

// A work area has one bottom edge for the whole root, so it can't say whose bar caused it. With a
// height of 874 that edge crosses both L and R, but the task bar at y 874 to 900 lies on L, so L
// shrinks to 874 and R stays whole. At 1060 the edge is below L, and the toolbar isn't on R, so
// neither changes.
TEST(UsableAreas, EachMonitorLosesTheBandsThatLieOnIt) {
  // The end-to-end layout: L, and R taller beside it; the root below L is no monitor's.
  const Rect l(0, 0, 1440, 900), r(1440, 0, 1920, 1080);
  const std::vector<Rect> sideBySide = {l, r};
  // The widths add up, 1440 + 1920, and the height is that of the taller monitor.
  const Size wide{3360, 1080};
  // T above B.
  const Rect t(0, 0, 1920, 1080), b(0, 1080, 1920, 1080);
  const std::vector<Rect> stacked = {t, b};
  const Size tall{1920, 2160};
  struct Case {
    const char* what;
    std::vector<Rect> monitors;
    Size root;
    std::vector<Strut> struts;
    // When absent, only the struts can shrink a monitor.
    std::optional<Rect> workArea;
    std::vector<Rect> panels;
    // One area for each monitor, in the order of the monitors, since the vectors are compared
    // element by element.
    std::vector<Rect> usable;
  };
  const std::optional<Rect> none;
  // The bars some managers draw themselves, with no strut: a task bar along the bottom of
  // L, a narrower toolbar there, a dock down the left of L, a bar along the bottom of R.
  const Rect taskBar(0, 874, 1440, 26), toolbar(0, 880, 1440, 20), dock(0, 0, 48, 900),
      bottomOfR(1440, 1055, 1920, 25);
  // clang-format off
  const Case cases[] = {
      {"no panels", sideBySide, wide, {}, none, {}, {l, r}},
      {"a bar along the top of L", sideBySide, wide, {top(30, 0, 1439)}, none, {},
       {{0, 30, 1440, 870}, r}},
      {"a bar along the top of R", sideBySide, wide, {top(30, 1440, 3359)}, none, {},
       {l, {1440, 30, 1920, 1050}}},
      {"a bar across the whole top", sideBySide, wide, {top(30, 0, 3359)}, none, {},
       {{0, 30, 1440, 870}, {1440, 30, 1920, 1050}}},
      {"a bar at the root's bottom is R's", sideBySide, wide, {bottom(25, 0, 3359)}, none, {},
       {l, {1440, 0, 1920, 1055}}},
      {"a deep bottom bar reaches into L", sideBySide, wide, {bottom(200, 0, 3359)}, none, {},
       {{0, 0, 1440, 880}, {1440, 0, 1920, 880}}},
      {"a dock on the left of L", sideBySide, wide, {left(48, 0, 899)}, none, {},
       {{48, 0, 1392, 900}, r}},
      {"a dock on the right of R", sideBySide, wide, {right(40, 0, 1079)}, none, {},
       {l, {1440, 0, 1880, 1080}}},
      {"panels on both, the deepest counts", sideBySide, wide,
       {top(30, 0, 1439), top(24, 0, 700), bottom(25, 1440, 3359)}, none, {},
       {{0, 30, 1440, 870}, {1440, 0, 1920, 1055}}},
      {"a backwards span covers nothing", sideBySide, wide, {top(30, 1439, 0)}, none, {},
       {l, r}},
      {"an absurd depth is no panel", sideBySide, wide, {top(4294967295.0, 0, 3359)}, none, {},
       {l, r}},
      {"a panel that leaves nothing leaves the bounds", sideBySide, wide, {left(1500, 0, 1079)},
       none, {}, {l, {1500, 0, 1860, 1080}}},
      // The work area spans the root: a reduction counts on a monitor its edge runs
      // through, where a panel lies in the band.
      {"a top reduction of a strut's bar counts through the strut alone", sideBySide, wide,
       {top(30, 0, 1439)}, Rect(0, 30, 3360, 1050), {Rect(0, 0, 1440, 30)},
       {{0, 30, 1440, 870}, r}},
      {"the task bar under the intersection of the work areas", sideBySide, wide, {},
       Rect(0, 0, 3360, 874), {taskBar}, {{0, 0, 1440, 874}, r}},
      {"the same reduction without the bar: nothing", sideBySide, wide, {},
       Rect(0, 0, 3360, 874), {}, {l, r}},
      {"a window low on R is no bar", sideBySide, wide, {}, Rect(0, 0, 3360, 874),
       {taskBar, Rect(1500, 950, 300, 130)}, {{0, 0, 1440, 874}, r}},
      {"a pixel along the root's edge is no bar", sideBySide, wide, {top(30, 0, 1439)},
       Rect(0, 30, 3360, 1050), {Rect(0, -1, 3360, 1), Rect(0, 1080, 3360, 1)},
       {{0, 30, 1440, 870}, r}},
      {"the root less a toolbar that is on L: R keeps its bottom", sideBySide, wide, {},
       Rect(0, 0, 3360, 1060), {toolbar}, {l, r}},
      {"a bar along the bottom of R", sideBySide, wide, {}, Rect(0, 0, 3360, 1055),
       {bottomOfR}, {l, {1440, 0, 1920, 1055}}},
      {"a dock down the left of L", sideBySide, wide, {}, Rect(48, 0, 3312, 1080), {dock},
       {{48, 0, 1392, 900}, r}},
      {"the main monitor's work area alone", sideBySide, wide, {}, Rect(0, 0, 1440, 900),
       {taskBar}, {l, r}},
      {"a work area outside the root is none", sideBySide, wide, {}, Rect(0, -10, 3360, 2000),
       {taskBar}, {l, r}},
      {"stacked: a top bar is the upper one's", stacked, tall, {top(30, 0, 1919)}, none, {},
       {{0, 30, 1920, 1050}, b}},
      {"stacked: a bottom bar is the lower one's", stacked, tall, {bottom(40, 0, 1919)}, none,
       {}, {t, {0, 1080, 1920, 1040}}},
      {"stacked: a top reduction with its bar", stacked, tall, {}, Rect(0, 30, 1920, 2130),
       {Rect(0, 0, 1920, 30)}, {{0, 30, 1920, 1050}, b}},
      {"stacked: a dock down the upper one's left", stacked, tall, {}, Rect(60, 0, 1860, 2160),
       {Rect(0, 0, 60, 1080)}, {{60, 0, 1860, 1080}, b}},
  };
  // clang-format on
  for (const Case& c : cases) {
    const std::vector<Rect> usable =
        UsableAreas::compute(c.monitors, c.root, c.struts, c.workArea, c.panels);
    EXPECT_EQ(usable, c.usable) << c.what << ": " << describe(usable);
  }
}

// A complete partial list has twelve numbers: the four depths (left, right, top, bottom), then a
// start and end for each in the same order. In the second row, index 2 gives the top depth 30 and
// indexes 8 and 9 its span 0 to 1439, and the 99 of the full list is ignored.
TEST(UsableAreas, StrutIsThePartialOneElseTheWholeEdges) {
  const Size root{3360, 1080};
  struct Case {
    const char* what;
    // An empty or too short list counts as not given.
    std::vector<std::uint32_t> partial, full;
    std::optional<Strut> strut;
  };
  Strut whole;
  whole.top = 30;
  whole.bottom = 5;
  // Ends are inclusive, so a full edge stops at size minus one: 1080 gives 1079 and 3360 gives
  // 3359. The left and right spans are filled in even though their depths are zero.
  whole.leftEndY = whole.rightEndY = 1079;
  whole.topEndX = whole.bottomEndX = 3359;
  const Case cases[] = {
      {"partial",
       {1, 2, 30, 4, 5, 6, 7, 8, 9, 10, 11, 12},
       {},
       Strut{1, 2, 30, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
      {"partial before full",
       {0, 0, 30, 0, 0, 0, 0, 0, 0, 1439, 0, 0},
       {0, 0, 99, 0},
       top(30, 0, 1439)},
      {"full: whole edges", {}, {0, 0, 30, 5}, whole},
      {"a short partial falls back to full", {0, 0, 30}, {0, 0, 30, 5}, whole},
      {"neither", {0, 0, 30}, {0, 0}, std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(UsableAreas::strutFrom(c.partial, c.full, root), c.strut) << c.what;
}

}  // namespace
