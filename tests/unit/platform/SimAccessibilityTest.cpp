#include "platform/sim/SimAccessibility.h"

#include <gtest/gtest.h>

#include "platform/sim/SimDesktop.h"

namespace {

using namespace platform;
using platform::sim::SimDesktop;

// The simulated owner takes what it is given within its size limits, and a window that
// vanished answers as an invalid element, never with stale data.
TEST(SimAccessibility, OwnerClampsSizesAndVanishedWindowsAreInvalid) {
  SimDesktop desk;
  auto& ax = desk.simAccessibility();
  ax.addApplication(100, "org.example.editor", "Editor");
  const auto id = ax.addWindow(100, {0, 0, 400, 300});
  ax.setMinSize(id, {200, 150});
  ax.setMaxSize(id, {800, 0});
  const AXElementRef window = ax.windowElement(id);

  EXPECT_EQ(ax.setAttributeValue(window, kAXSizeAttribute, AXValue{Size{1000, 100}}),
            kAXErrorSuccess);
  EXPECT_EQ(ax.window(id)->frame, Rect(0, 0, 800, 150));
  ax.resizeWindow(id, {-5, 5000});
  EXPECT_EQ(ax.window(id)->frame.size, Size(200, 5000));
  // A value of the wrong kind is refused and still recorded.
  EXPECT_EQ(ax.setAttributeValue(window, kAXPositionAttribute, AXValue{Size{1, 1}}),
            kAXErrorIllegalArgument);
  EXPECT_EQ(ax.writes().size(), 2u);

  ax.removeWindow(id);
  AXAttributeValue value;
  std::int32_t pid = 0;
  bool settable = true;
  EXPECT_EQ(ax.copyAttributeValue(window, kAXPositionAttribute, &value), kAXErrorInvalidUIElement);
  EXPECT_EQ(ax.getPid(window, &pid), kAXErrorInvalidUIElement);
  EXPECT_EQ(ax.isAttributeSettable(window, kAXSizeAttribute, &settable), kAXErrorInvalidUIElement);
  EXPECT_EQ(ax.setAttributeValue(window, kAXPositionAttribute, AXValue{Point{1, 1}}),
            kAXErrorInvalidUIElement);

  // An element of an earlier desktop means nothing to this one, even where a window of
  // this desktop has the same number.
  AXElementRef stale;
  {
    SimDesktop earlier;
    auto& other = earlier.simAccessibility();
    other.addApplication(100, "a", "A");
    other.addWindow(100, {0, 0, 1, 1});
    stale = other.windowElement(other.addWindow(100, {0, 0, 1, 1}));
  }
  ASSERT_EQ(ax.addWindow(100, {0, 0, 1, 1}), 2u);
  EXPECT_EQ(ax.copyAttributeValue(stale, kAXRoleAttribute, &value), kAXErrorIllegalArgument);
}

}  // namespace
