#include <gtest/gtest.h>

#include "accessibility/AccessibilityElement.h"
#include "core/QuartzDisplay.h"
#include "core/WindowState.h"
#include "platform/sim/SimDesktop.h"

namespace {

// Frames compare as text with every digit a double needs, so that a failure shows numbers
// and equal texts mean equal bits.
std::string str(const Rect& r) {
  return QString::asprintf("(%.17g, %.17g, %.17g, %.17g)", r.x(), r.y(), r.width(), r.height())
      .toStdString();
}

using platform::sim::SimDesktop;
using platform::sim::SimWindows;

// Displays: 1 = (0, 0, 1440, 900), 2 = (1440, 0, 1920, 1080); one application with one
// window, whose element the tests pass in.
class WindowStateFrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    desk.simDisplays().attach(1, {0, 0, 1440, 900});
    desk.simDisplays().attach(2, {1440, 0, 1920, 1080});
    ax().addApplication(100, "org.example.editor", "Editor");
    window = ax().addWindow(100, {10, 10, 400, 300});
    element = AccessibilityElement::elementWithAXUIElementRef(desk.windows(),
                                                              AXUIElement::windowWithId(window));
  }
  SimWindows& ax() { return desk.simWindows(); }

  static std::shared_ptr<WindowState> custom(Rect w, Rect o, bool prefersDisplay = false) {
    auto state = WindowState::windowStateIsDefault(false, false);
    state->setOriginalWindowRect(w);
    state->setOriginalQuartzDisplayBounds(o);
    state->setPrefersDisplay(prefersDisplay);
    return state;
  }
  static std::shared_ptr<WindowState> byScale(Size s) {
    auto state = WindowState::windowStateIsDefault(true, true);
    state->setWindowScale(s);
    return state;
  }

  // The frame the one request carried; fails unless exactly one went.
  Rect writtenFrame() {
    const auto& requests = ax().requests();
    EXPECT_EQ(requests.size(), 1u);
    return requests.size() == 1 ? requests[0].frame : Rect();
  }

  SimDesktop desk;
  SimWindows::WindowId window = 0;
  std::shared_ptr<AccessibilityElement> element;
};

TEST_F(WindowStateFrameTest, CustomStateMapsProportionallyOntoTheDisplay) {
  desk.simDisplays().attach(3, {-1440, 0, 1440, 900});
  desk.simDisplays().attach(4, {-2440, 900, 100, 100});
  // The band kept free at the top comes from the target display.
  desk.simDisplays().attach(6, {0, 900, 1440, 900});
  desk.simDisplays().setMenuBarHeight(6, 0);
  desk.simDisplays().attach(7, {0, -900, 1440, 900});
  desk.simDisplays().setMenuBarHeight(7, 30);
  struct Case {
    const char* what;
    Rect w, o;
    std::uint32_t display;  // 0: none; 9: a display that is no longer attached
    Rect expected;
  };
  const Rect w(100, 50, 800, 600), o(0, 0, 1440, 900);
  // clang-format off
  const Case cases[] = {
      {"larger display",      w, o, 2, {1573, 37, 800.0 / 1440.0 * 1920.0, 743}},
      {"captured display",    w, o, 1, w},
      {"same size elsewhere", w, o, 3, {-1340, 27, 800, 623}},
      // x = round(-2439.5) and y = round(900.5) - 23: halves go away from zero both ways.
      {"halves", {5, 5, 1000, 1000}, {0, 0, 1000, 1000}, 4, {-2440, 878, 100, 123}},
      {"no band",             w, o, 6, {100, 950, 800, 600}},
      {"taller band",         w, o, 7, {100, -880, 800, 630}},
      {"no display",          w, o, 0, {0, -23, 0, 23}},
      {"display gone",        w, o, 9, {0, -23, 0, 23}},
      // Captured on no display: written as captured instead of dividing by zero.
      {"zero-size origin",    w, {0, 0, 0, 900}, 2, w},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto state = custom(c.w, c.o);
    const auto display = c.display ? QuartzDisplay::initWithCGDirectDisplayId(c.display) : nullptr;
    EXPECT_EQ(str(state->getSizePositionForWindowElement(element, display)), str(c.expected));
    // Either operation of a pair gives the one that fits the state's kind.
    EXPECT_EQ(str(state->getDefaultSizePositionForWindowElement(element, display)),
              str(c.expected));
    ax().clearRecords();
    EXPECT_TRUE(state->applyDefaultToWindowElement(element, display));
    EXPECT_EQ(str(writtenFrame()), str(c.expected));
  }
}

TEST_F(WindowStateFrameTest, DefaultStateIsAFractionOfThePixelSizeCentred) {
  desk.simDisplays().attach(5, {0, 900, 1920, 1080}, {3840, 2160});
  struct Case {
    Size scale;
    std::uint32_t display;
    Rect computed, written;
  };
  const Case cases[] = {
      {{1.0, 1.0}, 1, {0, 0, 1440, 900}, {0, 0, 1440, 900}},
      {{0.9, 0.9}, 1, {72, 45, 1296, 810}, {72, 45, 1296, 810}},
      {{0.8, 0.8}, 1, {144, 90, 1152, 720}, {144, 90, 1152, 720}},
      {{0.65, 0.65}, 1, {252, 158, 936, 585}, {252, 157.5, 936, 585}},
      // 1440 * 0.7 is just below 1008: the centre 216.00000000000006 rounds up to 216 in
      // single precision, where double precision would give 217.
      {{0.7, 1.0},
       1,
       {216, 0, 1007.9999999999999, 900},
       {216.00000000000006, 0, 1007.9999999999999, 900}},
      // A scale above 1 counts as 1 in its axis.
      {{1.5, 0.5}, 1, {0, 225, 1440, 450}, {0, 225, 1440, 450}},
      // The size comes from the pixel size, the origin from the bounds.
      {{0.5, 1.0}, 5, {960, 900, 1920, 2160}, {960, 900, 1920, 2160}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.scale.width << " x " << c.scale.height);
    const auto state = byScale(c.scale);
    const auto display = QuartzDisplay::initWithCGDirectDisplayId(c.display);
    EXPECT_EQ(str(state->getDefaultSizePositionForWindowElement(element, display)),
              str(c.computed));
    EXPECT_EQ(str(state->getSizePositionForWindowElement(element, display)), str(c.computed));
    ax().clearRecords();
    EXPECT_TRUE(state->applyToWindowElement(element, display));
    EXPECT_EQ(str(writtenFrame()), str(c.written));
  }
  EXPECT_EQ(byScale({0.5, 0.5})->getDefaultSizePositionForWindowElement(element, nullptr), Rect());
}

// Panels on display 1 (a 24-point bar at the top, 36 at the bottom): default states are
// fractions of what they leave, custom states keep their stored frame and are fitted into
// it; display 2 has no panels and keeps the plain frames.
TEST_F(WindowStateFrameTest, PanelsKeepTheirRoomOnTheirOwnDisplay) {
  desk.simDisplays().setUsableArea(1, {0, 24, 1440, 840});
  const auto left = QuartzDisplay::initWithCGDirectDisplayId(1);
  const auto right = QuartzDisplay::initWithCGDirectDisplayId(2);
  struct Case {
    const char* what;
    std::shared_ptr<WindowState> state;
    std::shared_ptr<QuartzDisplay> display;
    Rect expected;
  };
  const Rect tall(100, 0, 800, 900), captured(0, 0, 1440, 900);
  const Case cases[] = {
      {"full screen", byScale({1, 1}), left, {0, 24, 1440, 840}},
      {"a centred half", byScale({0.5, 0.5}), left, {360, 234, 720, 420}},
      {"full screen without panels", byScale({1, 1}), right, {1440, 0, 1920, 1080}},
      {"custom, fitted", custom(tall, captured), left, {100, 24, 800, 840}},
      {"custom, inside already", custom({10, 100, 300, 200}, captured), left, {10, 100, 300, 200}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(str(c.state->getSizePositionForWindowElement(element, c.display)), str(c.expected));
    ax().clearRecords();
    EXPECT_TRUE(c.state->applyToWindowElement(element, c.display));
    EXPECT_EQ(str(writtenFrame()), str(c.expected));
  }
}

TEST_F(WindowStateFrameTest, PrefersDisplayLandsOnFirstDisplayOfTheCapturedSize) {
  desk.simDisplays().attach(3, {3360, 0, 1440, 900});
  // Captured on a 1440 x 900 display at a place where none is now.
  const auto state = custom({5100, 50, 800, 600}, {5000, 0, 1440, 900}, true);
  const auto on2 = QuartzDisplay::initWithCGDirectDisplayId(2);

  ASSERT_TRUE(state->applyToWindowElement(element, on2));
  EXPECT_EQ(str(writtenFrame()), str({100, 27, 800, 623}));
  EXPECT_EQ(str(ax().window(window)->frame), str({100, 27, 800, 623}));
  // The band at the top is the found display's, not the given one's.
  desk.simDisplays().setMenuBarHeight(1, 30);
  ax().clearRecords();
  ASSERT_TRUE(state->applyToWindowElement(element, on2));
  EXPECT_EQ(str(writtenFrame()), str({100, 20, 800, 630}));

  // Only applying searches; computing maps onto the given display.
  EXPECT_EQ(str(state->getSizePositionForWindowElement(element, on2)),
            str({1573, 37, 800.0 / 1440.0 * 1920.0, 743}));

  // No display of that size: the given display stays.
  desk.simDisplays().detach(1);
  desk.simDisplays().detach(3);
  ax().clearRecords();
  ASSERT_TRUE(state->applyToWindowElement(element, on2));
  EXPECT_EQ(str(writtenFrame()), str(state->getSizePositionForWindowElement(element, on2)));
}

TEST_F(WindowStateFrameTest, WindowThatCannotBeMovedAndResizedIsLeftAlone) {
  const Rect before = ax().window(window)->frame;
  const auto display = QuartzDisplay::initWithCGDirectDisplayId(1);
  const std::shared_ptr<WindowState> states[] = {custom({1, 2, 3, 4}, {0, 0, 10, 10}),
                                                 byScale({0.5, 0.5})};
  for (bool positionSettable : {true, false}) {
    ax().setPositionSettable(window, positionSettable);
    ax().setSizeSettable(window, !positionSettable);
    for (const auto& state : states) {
      EXPECT_EQ(state->getSizePositionForWindowElement(element, display), Rect());
      EXPECT_EQ(state->getDefaultSizePositionForWindowElement(element, display), Rect());
      EXPECT_FALSE(state->applyToWindowElement(element, display));
      EXPECT_FALSE(state->applyDefaultToWindowElement(element, display));
      EXPECT_FALSE(state->applyToWindowElement(nullptr, display));
    }
  }
  EXPECT_TRUE(ax().requests().empty());
  EXPECT_EQ(ax().window(window)->frame, before);
}

}  // namespace
