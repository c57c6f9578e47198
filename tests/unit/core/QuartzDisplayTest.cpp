#include "core/QuartzDisplay.h"

#include <gtest/gtest.h>

#include <limits>

#include "platform/sim/SimDesktop.h"

namespace {

using platform::sim::SimDesktop;

// Two side-by-side displays of different sizes, and a third mirrored onto the first.
class QuartzDisplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    desk.simDisplays().attach(1, {0, 0, 1440, 900});
    desk.simDisplays().attach(2, {1440, 0, 1920, 1080}, {3840, 2160});
  }
  SimDesktop desk;
};

TEST_F(QuartzDisplayTest, RectAndPointLookups) {
  struct Case {
    Rect rect;
    std::uint32_t expected;  // 0: none
  };
  const Case cases[] = {
      {{100, 100, 800, 600}, 1},
      {{1500, 10, 100, 100}, 2},
      // Across the seam: the first display the platform lists, not the larger share.
      {{1400, 100, 800, 600}, 1},
      {{-5000, -5000, 10, 10}, 0},
      // Touching the right edge only is not on the display.
      {{3360, 0, 100, 100}, 0},
  };
  for (const Case& c : cases) {
    auto d = QuartzDisplay::initWithRect(c.rect);
    if (c.expected == 0) {
      EXPECT_EQ(d, nullptr) << c.rect.x();
    } else {
      ASSERT_NE(d, nullptr) << c.rect.x();
      EXPECT_EQ(d->displayId(), c.expected) << c.rect.x();
    }
  }
  EXPECT_EQ(QuartzDisplay::initWithPoint({1439.5, 0})->displayId(), 1u);
  EXPECT_EQ(QuartzDisplay::initWithPoint({1440, 0})->displayId(), 2u);
  EXPECT_EQ(QuartzDisplay::initWithPoint({0, 900}), nullptr);
}

// A window left on an unplugged monitor still gets a display: the nearest screen.
TEST_F(QuartzDisplayTest, NearestDisplayForRectFindsOneWhileAnyIsAttached) {
  desk.simDisplays().attach(3, {-1440, 0, 1440, 900});
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* what;
    Rect rect;
    std::uint32_t main;
    std::uint32_t expected;
  };
  const Case cases[] = {
      {"on a display: its own rule", {1400, 100, 800, 600}, 1, 1},
      {"right of every display", {3500, 100, 200, 200}, 1, 2},
      {"below the larger one", {1500, 1100, 200, 200}, 1, 2},
      {"far above and left", {-5000, -5000, 10, 10}, 1, 3},
      {"touching the right edge", {3360, 0, 100, 100}, 1, 2},
      // Below the seam of 3 and 1, as near to both: the primary display wins.
      {"tie", {-5, 1000, 10, 10}, 1, 1},
      {"tie, 3 primary", {-5, 1000, 10, 10}, 3, 3},
      {"no numbers", {nan, nan, nan, nan}, 2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    desk.simDisplays().setMain(c.main);
    const auto d = QuartzDisplay::nearestDisplayForRect(c.rect);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->displayId(), c.expected);
  }
  desk.simDisplays().setListingFails(true);
  EXPECT_EQ(QuartzDisplay::nearestDisplayForRect({3500, 100, 200, 200}), nullptr);
  desk.simDisplays().setListingFails(false);
  desk.simDisplays().clear();
  EXPECT_EQ(QuartzDisplay::nearestDisplayForRect({3500, 100, 200, 200}), nullptr);
}

TEST_F(QuartzDisplayTest, MirroredPairYieldsPrimaryOfTheSet) {
  desk.simDisplays().attach(3, {0, 0, 10, 10});
  desk.simDisplays().mirror(3, 1);
  desk.simDisplays().setMain(3);  // the mirror is listed first
  auto d = QuartzDisplay::initWithRect({10, 10, 50, 50});
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->displayId(), 1u);
  // The mirror has no screen of its own.
  auto screens = QuartzDisplay::screens();
  ASSERT_EQ(screens.size(), 2u);
  EXPECT_EQ(QuartzDisplay(3).screen(), -1);
}

TEST_F(QuartzDisplayTest, ListsAndGeometryFollowThePlatform) {
  EXPECT_EQ(QuartzDisplay::numberOfDisplays(), 2u);
  auto list = QuartzDisplay::displays();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1]->displayId(), 2u);
  EXPECT_EQ(list[1]->pixelSize(), (Size{3840, 2160}));
  EXPECT_EQ(list[1]->bounds(), (Rect{1440, 0, 1920, 1080}));
  auto screens = QuartzDisplay::screens();
  ASSERT_EQ(screens.size(), 2u);
  EXPECT_EQ(screens[0]->displayId(), 1u);
  EXPECT_EQ(QuartzDisplay(2).screen(), 1);

  // The same identifier twice is the same display; geometry is read anew.
  QuartzDisplay a(2), b(2);
  EXPECT_TRUE(a.isEqualToDisplay(&b));
  EXPECT_FALSE(a.isEqualToDisplay(nullptr));
  desk.simDisplays().move(2, {-1920, 0});
  EXPECT_EQ(a.bounds().x(), -1920);

  // A missing display counts as zero everywhere.
  QuartzDisplay gone(99);
  EXPECT_EQ(gone.bounds(), Rect{});
  EXPECT_EQ(gone.pixelSize(), Size{});
}

TEST_F(QuartzDisplayTest, PlatformErrorGivesEmptyListsAndNoDisplay) {
  desk.simDisplays().setListingFails(true);
  EXPECT_EQ(QuartzDisplay::numberOfDisplays(), 0u);
  EXPECT_TRUE(QuartzDisplay::displays().empty());
  EXPECT_EQ(QuartzDisplay::initWithRect({0, 0, 10, 10}), nullptr);
  EXPECT_EQ(QuartzDisplay::initWithPoint({1, 1}), nullptr);
}

TEST_F(QuartzDisplayTest, CapacityIsFortyEight) {
  for (std::uint32_t id = 10; id < 70; ++id)
    desk.simDisplays().attach(id, {id * 10.0, 5000, 10, 10});
  EXPECT_EQ(QuartzDisplay::numberOfDisplays(), 48u);
  EXPECT_EQ(QuartzDisplay::displays().size(), 48u);
}

TEST_F(QuartzDisplayTest, IdentityTextAndDescription) {
  desk.simDisplays().setIdentity(2, 12, 34, 0);
  QuartzDisplay d(2);
  EXPECT_EQ(d.serialAndVendorAndUnit(), QStringLiteral("12_34_0"));
  EXPECT_EQ(QuartzDisplay(99).serialAndVendorAndUnit(), QStringLiteral("0_0_0"));
  // x and y from the bounds, width and height from the pixel size.
  const QString expected = QString::asprintf(
      "<QuartzDisplay:%p> (displayId:2, x:1440.000000, y:0.000000, "
      "width:3840.000000px, height:2160.000000px)",
      static_cast<const void*>(&d));
  EXPECT_EQ(d.description(), expected);
}

TEST(QuartzDisplayScreens, NumberIsReadSignedAndTruncated) {
  SimDesktop desk;
  desk.simDisplays().attach(0xFFFFFFF0u, {0, 0, 100, 100});
  auto screens = QuartzDisplay::screens();
  ASSERT_EQ(screens.size(), 1u);
  EXPECT_EQ(screens[0]->displayId(), 0xFFFFFFF0u);
  EXPECT_EQ(QuartzDisplay(0xFFFFFFF0u).screen(), 0);
}

}  // namespace
