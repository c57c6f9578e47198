#include "ui/Popover.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QTest>
#include <QWindow>
#include <optional>

namespace {

struct Placement {
  const char* name;
  std::optional<Rect> anchor;
  Point pointer;
  Size size;
  Rect available;
  Point origin;
};

void PrintTo(const Placement& p, std::ostream* os) { *os << p.name; }

const Size kPopover{300, 200};
const Rect kBelowTopPanel(0, 24, 1440, 876);
const Rect kAboveBottomPanel(0, 0, 1440, 876);

class PopoverPlacement : public ::testing::TestWithParam<Placement> {};

TEST_P(PopoverPlacement, OriginFor) {
  const Placement& p = GetParam();
  EXPECT_EQ(Popover::originFor(p.anchor, p.pointer, p.size, p.available), p.origin);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PopoverPlacement,
    ::testing::Values(
        // Centred below an icon of a top panel.
        Placement{"BelowTheIcon", Rect(700, 0, 24, 24), {}, kPopover, kBelowTopPanel, {562, 24}},
        // An icon at the right end: pushed left, into the screen.
        Placement{"KeptInsideOnTheRight",
                  Rect(1400, 0, 24, 24),
                  {},
                  kPopover,
                  kBelowTopPanel,
                  {1140, 24}},
        Placement{"KeptInsideOnTheLeft", Rect(0, 0, 24, 24), {}, kPopover, kBelowTopPanel, {0, 24}},
        // A bottom panel leaves no room below: the popover opens above the icon.
        Placement{"AboveABottomPanelIcon",
                  Rect(700, 876, 24, 24),
                  {},
                  kPopover,
                  kAboveBottomPanel,
                  {562, 676}},
        Placement{"AboveOnASecondScreen",
                  Rect(3300, 1056, 24, 24),
                  {},
                  kPopover,
                  Rect(1440, 0, 1920, 1056),
                  {3060, 856}},
        // Taller than the screen: it starts at the screen's top.
        Placement{"TallerThanTheScreen",
                  Rect(700, 0, 24, 24),
                  {},
                  Size{300, 1000},
                  Rect(0, 0, 1440, 900),
                  {562, 0}},
        // No icon geometry: the pointer stands for the icon.
        Placement{
            "AtThePointer", std::nullopt, {500, 300}, kPopover, Rect(0, 0, 1440, 900), {350, 300}},
        Placement{"AboveAPointerNearTheBottom",
                  std::nullopt,
                  {500, 800},
                  kPopover,
                  Rect(0, 0, 1440, 900),
                  {350, 600}}),
    [](const auto& info) { return std::string(info.param.name); });

// On a real screen: attached under the anchor, inside the screen's available area.
TEST(Popover, ShowsUnderTheAnchorInsideTheScreen) {
  QScreen* screen = QGuiApplication::primaryScreen();
  ASSERT_TRUE(screen);
  const QRect area = screen->availableGeometry();
  auto* content = new QLabel(QStringLiteral("content"));
  content->setFixedSize(200, 100);
  Popover popover(content);
  const Rect icon(area.right() - 10, area.top(), 20, 20);
  popover.showRelativeToRect(icon);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&popover));
  EXPECT_TRUE(popover.isShown());
  EXPECT_EQ(popover.frameGeometry().top(), area.top() + 20);
  EXPECT_TRUE(area.contains(popover.frameGeometry())) << popover.frameGeometry().x();
  EXPECT_EQ(popover.contentView(), content);
  // A request to close it only announces itself; its owner hides it.
  bool requested = false;
  QObject::connect(&popover, &Popover::closeRequested, [&] { requested = true; });
  popover.windowHandle()->close();
  EXPECT_TRUE(requested);
  EXPECT_TRUE(popover.isShown());
}

}  // namespace
