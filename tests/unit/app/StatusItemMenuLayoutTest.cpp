/*
 * Checks two calculations behind the status menu without opening one: how a long list is cut into
 * nested groups, and where the menu goes beside its icon. The grouping test follows the runs down
 * to single entries, carrying its tallies in one Tree; the placement test compares rectangles from
 * a table.
 */
#include <gtest/gtest.h>

#include <QRect>
#include <cstddef>
#include <functional>

#include "app/MenuGroups.h"
#include "app/MenuPlacement.h"

// GoogleTest finds PrintTo through the argument's namespace, so it must stand in Qt's own, which
// these macros open where Qt was built with one.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QRect& r, std::ostream* os) {
  *os << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
}
QT_END_NAMESPACE

namespace {

// Walks the menus that `count` entries make: every menu holds at most the limit, the
// entries appear once each, in order, and a group's runs are of about equal length.
struct Tree {
  std::size_t menus = 0;
  std::size_t depth = 0;
  std::size_t next = 0;  // the entry the walk expects next
};

// Recurses into each group, with depth 0 for the menu itself. A failed ASSERT leaves just the
// current call, and the callers go on.
void walk(std::size_t begin, std::size_t end, std::size_t depth, Tree& tree) {
  ++tree.menus;
  tree.depth = std::max(tree.depth, depth);
  const auto runs = MenuGroups::runs(begin, end);
  ASSERT_LE(runs.size(), MenuGroups::kMostItems);
  std::size_t shortest = SIZE_MAX, longest = 0;
  for (const auto& [from, to] : runs) {
    ASSERT_LT(from, to);
    shortest = std::min(shortest, to - from);
    longest = std::max(longest, to - from);
  }
  // With no runs the unsigned difference 0 - SIZE_MAX wraps to 1, so the empty list passes too.
  EXPECT_LE(longest - shortest, 1u);
  for (const auto& [from, to] : runs) {
    // A run of one is an entry only where the whole range fits on one menu; otherwise it would be
    // a group.
    if (to - from == 1 && end - begin <= MenuGroups::kMostItems) {
      EXPECT_EQ(from, tree.next);
      ++tree.next;
    } else {
      walk(from, to, depth + 1, tree);
    }
  }
}

TEST(StatusItemMenuLayout, ListsPastTheLimitAreCutIntoEvenRunsOfAsFewLevelsAsTheyNeed) {
  struct Case {
    std::size_t entries;
    std::size_t depth;     // levels of group submenus below the menu
    std::size_t topLevel;  // items on the menu itself
  };
  // The top level is the smallest number whose power of depth + 1 reaches the entries: 26 needs 6
  // (5² is 25), 626 needs 9 (8³ is 512, 9³ is 729).
  for (const Case& c :
       {Case{0, 0, 0}, Case{1, 0, 1}, Case{25, 0, 25}, Case{26, 1, 6}, Case{625, 1, 25},
        Case{626, 2, 9}, Case{10000, 2, 22}, Case{50000, 3, 15}}) {
    SCOPED_TRACE(c.entries);
    Tree tree;
    walk(0, c.entries, 0, tree);
    EXPECT_EQ(tree.next, c.entries);
    EXPECT_EQ(tree.depth, c.depth);
    EXPECT_EQ(MenuGroups::runs(0, c.entries).size(), c.topLevel);
  }
}

TEST(StatusItemMenuLayout, TheMenuOpensWhereItFitsBesideItsIcon) {
  // A 1440 × 900 screen whose bottom panel of 25 pixels holds the icon, or a top one.
  const QRect bottomPanel(0, 0, 1440, 875);
  const QRect topPanel(0, 25, 1440, 875);
  struct Case {
    const char* name;
    QSize menu;
    QRect icon;
    QRect area;
    QRect expected;
  };
  // Above the bottom icon, y is 875 - 500 = 375; at the right edge, x is 1440 - 300 = 1140. The
  // icon inside the area leaves 300 pixels above and 900 - 324 = 576 below, so a menu of 800 goes
  // below, cut to 576.
  for (const Case& c : {
           Case{"below an icon on a top panel",
                {300, 500},
                {1000, 0, 24, 24},
                topPanel,
                {1000, 25, 300, 500}},
           Case{"above an icon on a bottom panel",
                {300, 500},
                {1000, 875, 24, 24},
                bottomPanel,
                {1000, 375, 300, 500}},
           Case{"just fits above",
                {300, 875},
                {1000, 875, 24, 24},
                bottomPanel,
                {1000, 0, 300, 875}},
           Case{"taller than the screen: scrolls in the room above",
                {300, 2000},
                {1000, 875, 24, 24},
                bottomPanel,
                {1000, 0, 300, 875}},
           Case{"kept inside the right edge",
                {300, 500},
                {1430, 0, 10, 24},
                topPanel,
                {1140, 25, 300, 500}},
           Case{"icon in the area, more room below",
                {300, 800},
                {700, 300, 24, 24},
                QRect(0, 0, 1440, 900),
                {700, 324, 300, 576}},
       }) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MenuPlacement::besideIcon(c.menu, c.icon, c.area), c.expected);
  }
}

}  // namespace
