/*
 * Exercises reading, writing and querying accessibility attributes on elements for a window, an
 * application and the whole system, against a simulated desktop. A test changes the simulated side
 * through ax() and asks the element what it sees, or writes through the element and looks at the
 * simulator's request list and window record. The element holds on to a window by id, so a test
 * can remove the window or withdraw trust after the element is made and check what it answers
 * then. Refused reads show up as empty results, false or -1, and some lookups also leave a line in
 * the simulated log.
 */
#include "accessibility/AccessibilityElement.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <limits>

#include "accessibility/AccessibilityHelper.h"
#include "platform/sim/SimDesktop.h"

namespace {

using platform::sim::SimDesktop;
using platform::sim::SimWindows;

// One application (pid 100) with one window.
class AccessibilityElementTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ax().addApplication(100, "org.example.editor", "Editor");
    window = ax().addWindow(100, {10, 20, 400, 300}, "Notes");
    // Made last because it needs the id that addWindow returned.
    element = AccessibilityElement::elementWithAXUIElementRef(desk.windows(),
                                                              AXUIElement::windowWithId(window));
  }
  SimWindows& ax() { return desk.simWindows(); }

  // Declared before the element, so it is destroyed after it; the element was made from this
  // desktop's windows().
  SimDesktop desk;
  SimWindows::WindowId window = 0;
  std::shared_ptr<AccessibilityElement> element;
};

TEST_F(AccessibilityElementTest, AttributesAnswerByKindAndOthersGiveNothing) {
  const auto position = element->NSValueForAttribute(NSAccessibilityPositionAttribute);
  ASSERT_TRUE(position);
  // The signature names the struct and its two double fields; the tests compare it as a whole
  // string.
  EXPECT_EQ(position->objCType(), "{CGPoint=dd}");
  EXPECT_EQ(position->pointValue(), Point(10, 20));
  const auto size = element->NSValueForAttribute(NSAccessibilitySizeAttribute);
  ASSERT_TRUE(size);
  EXPECT_EQ(size->objCType(), "{CGSize=dd}");
  EXPECT_EQ(size->sizeValue(), Size(400, 300));
  // A point read as a size is no size.
  EXPECT_EQ(position->sizeValue(), Size());

  // AXTitle does have a value, read as a string below, but text is not a boxed value, so this read
  // gives nothing for it just as it does for an unknown name.
  for (const char* other : {"AXTitle", "AXValue", "AXParent", "AXNoSuchAttribute"})
    EXPECT_FALSE(element->NSValueForAttribute(other)) << other;

  EXPECT_EQ(element->stringValueForAttribute(NSAccessibilityTitleAttribute), "Notes");
  EXPECT_FALSE(element->stringValueForAttribute("AXValue"));
  EXPECT_TRUE(element->actsAsRole("AXWindow"));
  // One letter short: a role has to match in full, a prefix is not enough.
  EXPECT_FALSE(element->actsAsRole("AXWindo"));
  EXPECT_FALSE(element->accessibilityElementForAttribute("AXTitle"));

  const auto app = AccessibilityHelper::applicationElementFromPid(desk.windows(), 100);
  EXPECT_TRUE(app->actsAsRole("AXApplication"));
  EXPECT_FALSE(app->NSValueForAttribute(NSAccessibilityPositionAttribute));
  // No application has pid 4242. An element still comes back and can be called; the absence shows
  // in the role it fails to match.
  EXPECT_FALSE(AccessibilityHelper::applicationElementFromPid(desk.windows(), 4242)
                   ->actsAsRole("AXApplication"));
  EXPECT_TRUE(AccessibilityHelper::systemElement(desk.windows())->actsAsRole("AXSystemWide"));
}

TEST_F(AccessibilityElementTest, EachWriteIsOneRequestAndOtherKindsAreDropped) {
  // Eight bytes, half of the sixteen that a point's two doubles take, so reading a point from it
  // would run past its end.
  const long long integer = 7;
  const BoxedValue skipped[] = {
      BoxedValue::valueWithLongLong(7), BoxedValue(),
      // The bytes of a point under another signature are not a point, nor are too few
      // bytes under a point's signature, nor is a size for the position.
      BoxedValue::valueWithBytes(&integer, sizeof integer, "{CGPoint=ff}"),
      BoxedValue::valueWithBytes(&integer, sizeof integer, BoxedValue::kPointType),
      BoxedValue::valueWithBytes(nullptr, 0, BoxedValue::kPointType),
      BoxedValue::valueWithSize({1, 1})};
  // All six go to the position attribute, so each is turned down for its kind or its bytes and not
  // for the attribute's name.
  for (const BoxedValue& v : skipped) element->setNSValue(v, NSAccessibilityPositionAttribute);
  // A rect, a range and a title are dropped too, although each is paired with an attribute of its
  // own kind.
  element->setNSValue(BoxedValue::valueWithRect({1, 2, 3, 4}), "AXFrame");
  element->setNSValue(BoxedValue::valueWithRange({8, 9}), "AXSelectedRange");
  element->setStringValue("Renamed", NSAccessibilityTitleAttribute);
  // Both sides are checked: no request was recorded, and the title is the one SetUp gave.
  EXPECT_TRUE(ax().requests().empty());
  EXPECT_EQ(ax().window(window)->title, "Notes");

  element->setNSValue(BoxedValue::valueWithPoint({50, 60}), NSAccessibilityPositionAttribute);
  element->setNSValue(BoxedValue::valueWithSize({500, 400}), NSAccessibilitySizeAttribute);
  ASSERT_EQ(ax().requests().size(), 2u);
  // A request carries a whole frame. The position write keeps the 400 x 300 size, and the size
  // write after it keeps the new origin 50, 60.
  EXPECT_EQ(ax().requests()[0].frame, Rect(50, 60, 400, 300));
  EXPECT_EQ(ax().requests()[1].frame, Rect(50, 60, 500, 400));

  // A whole frame is one request, answered with the frame the window took.
  ax().setResizeIncrements(window, {10, 10});
  // Starts empty, so the comparison below also fails if the callback is not run.
  std::optional<Rect> got;
  element->setFrame({5, 6, 333, 222}, [&](std::optional<Rect> frame) { got = frame; });
  ASSERT_EQ(ax().requests().size(), 3u);
  // Lets a queued answer arrive before got is read. With steps of 10, a width of 333 comes down to
  // 330 and a height of 222 to 220.
  QCoreApplication::processEvents();
  EXPECT_EQ(got, Rect(5, 6, 330, 220));
}

TEST_F(AccessibilityElementTest, SettableListStopsAtTheFirstRefusal) {
  const QStringList both{NSAccessibilityPositionAttribute, NSAccessibilitySizeAttribute};
  // An empty list holds nothing that could refuse, so it counts as settable.
  EXPECT_TRUE(element->areAttributesSettable({}));
  EXPECT_TRUE(element->areAttributesSettable(both));
  ax().setSizeSettable(window, false);
  // One refusal decides for the list, while the position asked for alone is still settable.
  EXPECT_FALSE(element->areAttributesSettable(both));
  EXPECT_TRUE(element->isAttributeSettable(NSAccessibilityPositionAttribute));
  // Matches the title write that is dropped in the test above.
  EXPECT_FALSE(element->isAttributeSettable(NSAccessibilityTitleAttribute));
  EXPECT_FALSE(AccessibilityHelper::applicationElementFromPid(desk.windows(), 100)
                   ->isAttributeSettable(NSAccessibilityPositionAttribute));
}

TEST_F(AccessibilityElementTest, PidIsMinusOneForTheSystemElementAndWindowsThatWent) {
  EXPECT_EQ(element->pid(), 100);
  // An application element reports the pid it was made with, whether or not such an application
  // exists.
  EXPECT_EQ(AccessibilityHelper::applicationElementFromPid(desk.windows(), 4242)->pid(), 4242);
  EXPECT_EQ(AccessibilityHelper::systemElement(desk.windows())->pid(), -1);
  ax().removeWindow(window);
  // The same element answered 100 a moment ago: the answer follows the window's present state, not
  // a pid kept from when the element was made.
  EXPECT_EQ(element->pid(), -1);
  EXPECT_FALSE(element->NSValueForAttribute(NSAccessibilityPositionAttribute));
  EXPECT_FALSE(element->isAttributeSettable(NSAccessibilityPositionAttribute));
  EXPECT_FALSE(element->actsAsRole("AXWindow"));
  EXPECT_FALSE(element->activate());
}

// Size steps come from another application: only finite positive steps count.
TEST_F(AccessibilityElementTest, ResizeIncrementsAreZeroUnlessSensible) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    Size given, expected;
  };
  // Each axis is judged by itself: {nan, 2} loses its width step but keeps the height step of 2,
  // while -6 and infinity both become 0.
  const Case cases[] = {
      {{6, 13}, {6, 13}}, {{0, 0}, {0, 0}}, {{-6, inf}, {0, 0}}, {{nan, 2}, {0, 2}}};
  for (const Case& c : cases) {
    ax().setResizeIncrements(window, c.given);
    EXPECT_EQ(element->resizeIncrements(), c.expected) << c.given.width << " x " << c.given.height;
  }
  // An application has no size steps, and the answer is the same zero size as for a window that
  // has gone.
  EXPECT_EQ(AccessibilityHelper::applicationElementFromPid(desk.windows(), 100)->resizeIncrements(),
            Size());
  ax().removeWindow(window);
  EXPECT_EQ(element->resizeIncrements(), Size());
}

TEST_F(AccessibilityElementTest, UntrustedProcessReadsNothingAndPromptIsAsked) {
  // Trust is withdrawn after the element was made, so the refusals below come at the time of each
  // call.
  ax().setTrusted(false);
  EXPECT_FALSE(AccessibilityHelper::accessibilityEnabled(desk.windows()));
  // The plain check must not prompt; the variant below asks once and still answers false.
  EXPECT_EQ(ax().promptCount(), 0);
  EXPECT_FALSE(AccessibilityHelper::accessibilityEnabledWithPrompt(desk.windows()));
  EXPECT_EQ(ax().promptCount(), 1);
  EXPECT_FALSE(element->NSValueForAttribute(NSAccessibilityPositionAttribute));
  EXPECT_FALSE(element->areAttributesSettable({NSAccessibilityPositionAttribute}));
  // Passing no callback is allowed; the write is dropped and the window stays at its origin.
  element->setFrame({0, 0, 10, 10});
  EXPECT_EQ(ax().window(window)->frame.origin, Point(10, 20));
  ax().setTrusted(true);
  EXPECT_TRUE(AccessibilityHelper::accessibilityEnabledWithPrompt(desk.windows()));
}

TEST_F(AccessibilityElementTest, FocusedApplicationAndWindowFromTheSystemElement) {
  // Nothing frontmost yet.
  EXPECT_FALSE(AccessibilityHelper::focusedWindowForApplicationFromSystemElement(desk.windows()));
  // The lookup goes through the application first, so with nothing in front it fails there and
  // does not get as far as a window.
  EXPECT_EQ(desk.simLog().lines(),
            QStringList{"can't copy attribute kAXFocusedApplicationAttribute: kAXErrorNoValue"});

  ax().activate(100, false);
  const auto app = AccessibilityHelper::applicationFromSystemElement(desk.windows());
  ASSERT_TRUE(app);
  EXPECT_EQ(app->pid(), 100);
  const auto focused =
      AccessibilityHelper::focusedWindowForApplicationFromSystemElement(desk.windows());
  ASSERT_TRUE(focused);
  EXPECT_EQ(focused->stringValueForAttribute(NSAccessibilityTitleAttribute), "Notes");

  // An application without windows: the first step now succeeds and the second fails, so the log
  // names the focused window attribute instead.
  ax().addApplication(200, "org.example.empty", "Empty");
  ax().activate(200, false);
  desk.simLog().clear();
  EXPECT_FALSE(AccessibilityHelper::focusedWindowForApplicationFromSystemElement(desk.windows()));
  EXPECT_EQ(
      desk.simLog().lines(),
      QStringList{"can't copy attribute NSAccessibilityFocusedWindowAttribute: kAXErrorNoValue"});
  // Cleared so that the empty log below speaks for the two lookups by pid alone; the one for pid
  // 200 fails without logging.
  desk.simLog().clear();
  EXPECT_FALSE(AccessibilityHelper::focusedWindowForApplicationElementFromPid(desk.windows(), 200));
  EXPECT_TRUE(AccessibilityHelper::focusedWindowForApplicationElementFromPid(desk.windows(), 100));
  EXPECT_TRUE(desk.simLog().lines().isEmpty());
  // The message is text, never a format.
  AccessibilityHelper::logResultCode("kAXErrorNoValue", "%1 %@ %s");
  // The placeholders come out as they went in, followed by a colon and the result code.
  EXPECT_EQ(desk.simLog().lines(), QStringList{"%1 %@ %s: kAXErrorNoValue"});
}

}  // namespace
