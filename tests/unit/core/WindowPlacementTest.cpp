#include "core/WindowPlacement.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

std::string describe(const Rect& r) {
  return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) +
         "x" + std::to_string(r.height());
}

TEST(WindowPlacement, FullScreenIsTheBoundsOrMaximizedBelowTheMenuBar) {
  struct Case {
    const char* what;
    Rect rect;
    Rect bounds;
    double menuBar;
    bool full;
  };
  const Rect left(-1280, -200, 1280, 1024);
  const Case cases[] = {
      {"the bounds", left, left, 25, true},
      {"maximized, 30 short", {-1280, -175, 1280, 994}, left, 25, true},
      {"maximized, 31 short", {-1280, -175, 1280, 993}, left, 25, false},
      {"maximized, taller", {-1280, -175, 1280, 2000}, left, 25, true},
      {"below another menu bar", {-1280, -177, 1280, 1000}, left, 25, false},
      {"a point narrower", {-1280, -175, 1279, 1000}, left, 25, false},
      {"a point right", {-1279, -175, 1280, 1000}, left, 25, false},
      // No menu bar: a maximized window is one that starts at the top, 30 short at most.
      {"no menu bar, short", {-1280, -200, 1280, 994}, left, 0, true},
      // Without a display: the empty rect fills the empty bounds, nothing else does.
      {"no display, empty rect", {}, {}, WindowPlacement::kDefaultMenuBarHeight, true},
      {"no display, a window",
       {0, 23, 800, 600},
       {},
       WindowPlacement::kDefaultMenuBarHeight,
       false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(WindowPlacement::isRectFullscreen(c.rect, c.bounds, c.menuBar), c.full) << c.what;
}

TEST(WindowPlacement, NextDisplayCyclesFromTheHolderOfThePoint) {
  // A, B, and C left of A, in screen order.
  const std::vector<Rect> three = {
      {0, 0, 1440, 900}, {1440, 0, 1920, 1080}, {-1280, 0, 1280, 1024}};
  // B overlaps A's right half: the first holder decides.
  const std::vector<Rect> overlapping = {{0, 0, 1440, 900}, {720, 0, 1440, 900}};
  struct Case {
    const char* what;
    std::vector<Rect> displays;
    Point point;
    std::optional<std::size_t> next;
  };
  const Case cases[] = {
      {"A to B", three, {10, 10}, 1},
      {"B to C", three, {1500, 10}, 2},
      {"C, the last, to A", three, {-1000, 10}, 0},
      {"B's left edge is B's", three, {1440, 0}, 2},
      {"A's bottom edge is no display's", three, {10, 900}, 0},
      {"on no display: the first", three, {5000, 5000}, 0},
      {"on both: the first holder's next", overlapping, {1000, 10}, 1},
      {"one display", {{0, 0, 1440, 900}}, {10, 10}, std::nullopt},
      {"one display, off it", {{0, 0, 1440, 900}}, {5000, 10}, std::nullopt},
      {"no display", {}, {10, 10}, std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(WindowPlacement::nextDisplayIndex(c.displays, c.point), c.next) << c.what;
}

TEST(WindowPlacement, MovedFrameKeepsOffsetAndSizeInProportion) {
  struct Case {
    const char* what;
    Rect frame;
    Rect from;
    Rect to;
    bool fullscreen;
    Rect expected;
  };
  const Rect left(-1280, 0, 1280, 1024);
  const Rect wide(0, 0, 2560, 1440);
  const Case cases[] = {
      // × 2 across, × 1.40625 down: exact in single precision.
      {"onto a larger display",
       {-1000, 100, 640, 512},
       left,
       wide,
       false,
       {560, 140.625, 1280, 720}},
      {"onto a smaller display",
       {560, 140, 1280, 720},
       wide,
       {-1280, 0, 1280, 720},
       false,
       {-1000, 70, 640, 360}},
      {"onto one stacked above",
       {100, 300, 800, 600},
       {0, 0, 1600, 1200},
       {0, -600, 800, 600},
       false,
       {50, -450, 400, 300}},
      // The offset is taken between the magnitudes of the two origins.
      {"from a display across the origin",
       {50, 10, 200, 100},
       {-100, 0, 1000, 800},
       {900, 0, 1000, 800},
       false,
       {950, 10, 200, 100}},
      {"full screen fills the next display", {-1280, 25, 1280, 1000}, left, wide, true, wide},
      {"no display to scale from", {300, 200, 640, 480}, {}, wide, false, {0, 0, 640, 480}},
  };
  for (const Case& c : cases) {
    const Rect moved = WindowPlacement::frameOnNextDisplay(c.frame, c.from, c.to, c.fullscreen);
    EXPECT_EQ(moved, c.expected) << c.what << ": " << describe(moved);
  }
  // Ratios that single precision cannot hold: the offset and the factors are floats.
  const Rect moved = WindowPlacement::frameOnNextDisplay({100, 100, 800, 600}, {0, 0, 1920, 1080},
                                                         {1920, 0, 1440, 900}, false);
  EXPECT_EQ(moved.x(), double(75.0f) + 1920);
  EXPECT_EQ(moved.y(), double(100.0f * float(900.0 / 1080.0)));
  EXPECT_EQ(moved.height(), double(float(900.0 / 1080.0)) * 600);
}

TEST(WindowPlacement, HasStateWithinSizeStepsOrWhenBothFillTheDisplay) {
  const Rect display(0, 0, 1440, 900);
  const double menuBar = 23;
  const Rect target(144, 90, 1152, 720);
  struct Case {
    const char* what;
    Rect window;
    Rect target;
    Size increments;
    bool has;
  };
  const Case cases[] = {
      {"the frame", target, target, {}, true},
      {"2 off: the server's whole pixels", {146, 88, 1150, 722}, target, {}, true},
      {"3 off", {144, 90, 1149, 720}, target, {}, false},
      {"within a terminal's cells", {150, 90, 1143, 707}, target, {9, 18}, true},
      {"a cell and 3 off", {144, 90, 1140, 720}, target, {9, 18}, false},
      {"both fill the display", {0, 23, 1440, 877}, display, {}, true},
      {"only the window fills it", {0, 23, 1440, 877}, target, {}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WindowPlacement::hasWindowState(c.window, c.target, c.increments, display, menuBar),
              c.has)
        << c.what;
  }
}

// With panels, a window that fills what they leave fills the display, and one moved to a
// display with panels lands within what they leave.
TEST(WindowPlacement, PanelsCountForFillingAndMoving) {
  const Rect bounds(0, 0, 1440, 900), usable(0, 0, 1440, 840);
  EXPECT_TRUE(WindowPlacement::isRectFullscreen(usable, bounds, 0, usable));
  EXPECT_TRUE(WindowPlacement::isRectFullscreen({0, 0, 1440, 820}, bounds, 0, usable));
  EXPECT_FALSE(WindowPlacement::isRectFullscreen({0, 0, 1440, 800}, bounds, 0, usable));
  EXPECT_FALSE(WindowPlacement::isRectFullscreen(usable, bounds, 0));
  EXPECT_TRUE(WindowPlacement::hasWindowState(usable, bounds, {}, bounds, 0, usable));

  const Rect to(1440, 0, 1920, 1080), toUsable(1440, 40, 1920, 1040);
  EXPECT_EQ(WindowPlacement::frameOnNextDisplay(bounds, bounds, to, true, toUsable), toUsable);
  EXPECT_EQ(WindowPlacement::frameOnNextDisplay(bounds, bounds, to, true), to);
  // A window at the top of the first display keeps clear of the next one's top panel.
  const Rect moved =
      WindowPlacement::frameOnNextDisplay({0, 0, 720, 450}, bounds, to, false, toUsable);
  EXPECT_EQ(moved.y(), 40);
  EXPECT_NEAR(moved.width(), 960, 0.001);
}

TEST(WindowPlacement, PulledInsideMovesThenShrinks) {
  const Rect bounds(1440, 0, 1920, 1080);
  struct Case {
    Rect frame;
    Rect expected;
  };
  const Case cases[] = {
      {{1500, 100, 800, 600}, {1500, 100, 800, 600}},   // inside already
      {{3500, 100, 800, 600}, {2560, 100, 800, 600}},   // past the right edge
      {{-3000, -3000, 640, 480}, {1440, 0, 640, 480}},  // up and left
      {{4000, 0, 2000, 1200}, {1440, 0, 1920, 1080}},   // larger than the display
  };
  for (const Case& c : cases) {
    const Rect pulled = WindowPlacement::pulledInside(c.frame, bounds);
    EXPECT_EQ(pulled, c.expected) << describe(c.frame) << " -> " << describe(pulled);
  }
}

}  // namespace
