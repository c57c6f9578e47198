#include "accessibility/AccessibilityElement.h"

#include <gtest/gtest.h>

#include <limits>

#include "accessibility/AccessibilityHelper.h"
#include "platform/sim/SimDesktop.h"

namespace {

using platform::sim::SimAccessibility;
using platform::sim::SimDesktop;

// One application (pid 100) with one window.
class AccessibilityElementTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ax().addApplication(100, "org.example.editor", "Editor");
    window = ax().addWindow(100, {10, 20, 400, 300}, "Notes");
    element = AccessibilityElement::elementWithAXUIElementRef(ax().windowElement(window));
  }
  SimAccessibility& ax() { return desk.simAccessibility(); }

  SimDesktop desk;
  SimAccessibility::WindowId window = 0;
  std::shared_ptr<AccessibilityElement> element;
};

TEST_F(AccessibilityElementTest, ValuesComeBackBoxedOnlyForTheFourKinds) {
  ax().setAttribute(window, "AXVisibleRect", platform::AXValue{Rect(1, 2, 3, 4)});
  ax().setAttribute(window, "AXSelectedRange", platform::AXValue{platform::AXRange{5, 6}});
  ax().setAttribute(window, "AXValue", 3.0);
  ax().setAttribute(window, "AXParent", ax().applicationElement(100));

  const auto position = element->NSValueForAttribute(NSAccessibilityPositionAttribute);
  ASSERT_TRUE(position);
  EXPECT_EQ(position->objCType(), "{CGPoint=dd}");
  EXPECT_EQ(position->pointValue(), Point(10, 20));
  const auto size = element->NSValueForAttribute(NSAccessibilitySizeAttribute);
  ASSERT_TRUE(size);
  EXPECT_EQ(size->objCType(), "{CGSize=dd}");
  EXPECT_EQ(size->sizeValue(), Size(400, 300));
  EXPECT_EQ(element->NSValueForAttribute("AXVisibleRect")->rectValue(), Rect(1, 2, 3, 4));
  EXPECT_EQ(element->NSValueForAttribute("AXSelectedRange")->rangeValue(),
            (BoxedValue::Range{5, 6}));
  // A point read as a size is no size.
  EXPECT_EQ(position->sizeValue(), Size());

  for (const char* other : {"AXTitle", "AXValue", "AXParent", "AXNoSuchAttribute"})
    EXPECT_FALSE(element->NSValueForAttribute(other)) << other;

  EXPECT_EQ(element->stringValueForAttribute(NSAccessibilityTitleAttribute), "Notes");
  EXPECT_FALSE(element->stringValueForAttribute("AXValue"));
  EXPECT_TRUE(element->actsAsRole("AXWindow"));
  EXPECT_FALSE(element->actsAsRole("AXWindo"));
  EXPECT_FALSE(element->accessibilityElementForAttribute("AXTitle"));
  const auto parent = element->accessibilityElementForAttribute("AXParent");
  ASSERT_TRUE(parent);
  EXPECT_TRUE(parent->actsAsRole("AXApplication"));
}

TEST_F(AccessibilityElementTest, WritesMatchTheFourSignaturesAndDropOtherKinds) {
  const long long integer = 7;
  const BoxedValue skipped[] = {
      BoxedValue::valueWithLongLong(7), BoxedValue(),
      // The bytes of a point under another signature are not a point, nor are too few
      // bytes under a point's signature.
      BoxedValue::valueWithBytes(&integer, sizeof integer, "{CGPoint=ff}"),
      BoxedValue::valueWithBytes(&integer, sizeof integer, BoxedValue::kPointType),
      BoxedValue::valueWithBytes(nullptr, 0, BoxedValue::kPointType)};
  for (const BoxedValue& v : skipped) element->setNSValue(v, NSAccessibilityPositionAttribute);
  EXPECT_TRUE(ax().writes().empty());

  element->setNSValue(BoxedValue::valueWithPoint({50, 60}), NSAccessibilityPositionAttribute);
  element->setNSValue(BoxedValue::valueWithSize({500, 400}), NSAccessibilitySizeAttribute);
  element->setNSValue(BoxedValue::valueWithRect({1, 2, 3, 4}), "AXFrame");
  element->setNSValue(BoxedValue::valueWithRange({8, 9}), "AXSelectedRange");
  element->setStringValue("Renamed", NSAccessibilityTitleAttribute);
  const auto& w = ax().writes();
  ASSERT_EQ(w.size(), 5u);
  EXPECT_EQ(std::get<platform::AXValue>(w[2].value).type(), platform::kAXValueCGRectType);
  EXPECT_EQ(std::get<Rect>(std::get<platform::AXValue>(w[2].value).value), Rect(1, 2, 3, 4));
  EXPECT_EQ(std::get<platform::AXRange>(std::get<platform::AXValue>(w[3].value).value),
            (platform::AXRange{8, 9}));
  EXPECT_EQ(std::get<QString>(w[4].value), "Renamed");
  EXPECT_EQ(ax().window(window)->frame, Rect(50, 60, 500, 400));
}

TEST_F(AccessibilityElementTest, SettableListStopsAtTheFirstRefusal) {
  const QStringList both{NSAccessibilityPositionAttribute, NSAccessibilitySizeAttribute};
  EXPECT_TRUE(element->areAttributesSettable({}));
  EXPECT_TRUE(ax().settableQueries().isEmpty());
  EXPECT_TRUE(element->areAttributesSettable(both));
  EXPECT_EQ(ax().settableQueries(), both);

  ax().clearRecords();
  ax().setPositionSettable(window, false);
  EXPECT_FALSE(element->areAttributesSettable(both));
  EXPECT_EQ(ax().settableQueries(), QStringList{"AXPosition"});
  EXPECT_FALSE(element->isAttributeSettable(NSAccessibilityTitleAttribute));
}

TEST_F(AccessibilityElementTest, PidIsMinusOneForInvalidElementsAndIllegalArguments) {
  EXPECT_EQ(element->pid(), 100);
  EXPECT_EQ(AccessibilityHelper::applicationElementFromPid(4242)->pid(), 4242);
  EXPECT_EQ(AccessibilityHelper::systemElement()->pid(), -1);  // illegal argument
  ax().removeWindow(window);
  EXPECT_EQ(element->pid(), -1);  // invalid element
  EXPECT_FALSE(element->NSValueForAttribute(NSAccessibilityPositionAttribute));
  EXPECT_FALSE(element->isAttributeSettable(NSAccessibilityPositionAttribute));
}

// Size steps come from another application: only finite positive steps count.
TEST_F(AccessibilityElementTest, ResizeIncrementsAreZeroUnlessSensible) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    Size given, expected;
  };
  const Case cases[] = {
      {{6, 13}, {6, 13}}, {{0, 0}, {0, 0}}, {{-6, inf}, {0, 0}}, {{nan, 2}, {0, 2}}};
  for (const Case& c : cases) {
    ax().setResizeIncrements(window, c.given);
    EXPECT_EQ(element->resizeIncrements(), c.expected) << c.given.width << " x " << c.given.height;
  }
  EXPECT_EQ(AccessibilityHelper::applicationElementFromPid(100)->resizeIncrements(), Size());
  ax().removeWindow(window);
  EXPECT_EQ(element->resizeIncrements(), Size());
}

TEST_F(AccessibilityElementTest, UntrustedProcessReadsNothingAndPromptIsAsked) {
  ax().setTrusted(false);
  EXPECT_FALSE(AccessibilityHelper::accessibilityEnabled());
  EXPECT_EQ(ax().promptCount(), 0);
  EXPECT_FALSE(AccessibilityHelper::accessibilityEnabledWithPrompt());
  EXPECT_EQ(ax().promptCount(), 1);
  EXPECT_FALSE(element->NSValueForAttribute(NSAccessibilityPositionAttribute));
  EXPECT_FALSE(element->areAttributesSettable({NSAccessibilityPositionAttribute}));
  element->setNSValue(BoxedValue::valueWithPoint({0, 0}), NSAccessibilityPositionAttribute);
  EXPECT_EQ(ax().window(window)->frame.origin, Point(10, 20));
  ax().setTrusted(true);
  EXPECT_TRUE(AccessibilityHelper::accessibilityEnabledWithPrompt());
}

TEST_F(AccessibilityElementTest, ResultCodesWorthReportingAreLogged) {
  const std::pair<std::int32_t, const char*> cases[] = {
      {0, "msg: kAXErrorSuccess"},
      {-25201, "msg: kAXErrorIllegalArgument"},
      {-25202, "msg: kAXErrorInvalidUIElement"},
      {-25204, "msg: kAXErrorCannotComplete"},
      {-25205, "msg: kAXErrorAttributeUnsupported"},
      {-25208, "msg: kAXErrorNotImplemented"},
      {-25212, "msg: kAXErrorNoValue"},
      {-25200, nullptr},  // general failure
      {-25211, nullptr},  // API disabled
      {-25203, nullptr},
      {1, nullptr},
  };
  for (const auto& [code, line] : cases) {
    desk.simLog().clear();
    AccessibilityHelper::logResultCode(code, "msg");
    EXPECT_EQ(desk.simLog().lines(), line ? QStringList{line} : QStringList{}) << code;
  }
  // The message is text, never a format.
  desk.simLog().clear();
  AccessibilityHelper::logResultCode(0, "%1 %@ %s");
  EXPECT_EQ(desk.simLog().lines(), QStringList{"%1 %@ %s: kAXErrorSuccess"});
}

TEST_F(AccessibilityElementTest, FocusedApplicationAndWindowFromTheSystemElement) {
  // Nothing frontmost yet.
  EXPECT_FALSE(AccessibilityHelper::focusedWindowForApplicationFromSystemElement());
  EXPECT_EQ(desk.simLog().lines(),
            QStringList{"can't copy attribute kAXFocusedApplicationAttribute: kAXErrorNoValue"});

  ax().activate(100, false);
  const auto app = AccessibilityHelper::applicationFromSystemElement();
  ASSERT_TRUE(app);
  EXPECT_EQ(app->pid(), 100);
  const auto focused = AccessibilityHelper::focusedWindowForApplicationFromSystemElement();
  ASSERT_TRUE(focused);
  EXPECT_EQ(focused->stringValueForAttribute(NSAccessibilityTitleAttribute), "Notes");

  ax().addApplication(200, "org.example.empty", "Empty");
  ax().activate(200, false);
  desk.simLog().clear();
  EXPECT_FALSE(AccessibilityHelper::focusedWindowForApplicationFromSystemElement());
  EXPECT_EQ(
      desk.simLog().lines(),
      QStringList{"can't copy attribute NSAccessibilityFocusedWindowAttribute: kAXErrorNoValue"});
  desk.simLog().clear();
  EXPECT_FALSE(AccessibilityHelper::focusedWindowForApplicationElementFromPid(200));
  EXPECT_TRUE(AccessibilityHelper::focusedWindowForApplicationElementFromPid(100));
  EXPECT_TRUE(desk.simLog().lines().isEmpty());
}

}  // namespace
