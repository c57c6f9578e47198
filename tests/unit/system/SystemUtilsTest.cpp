/*
 * Tests small helpers that sit between the application and the desktop: menu items addressed by
 * numeric tag, the frontmost application, named sounds and usage events. The menu tests work on
 * real QMenu objects and compare the tags that remain. The others create a SimDesktop first, call
 * the static helpers, and then read what the simulated workspace, sound player or log recorded.
 */
#include <gtest/gtest.h>
#include <QAction>
#include <QMenu>
#include <QPointer>

#include "platform/sim/SimDesktop.h"
#include "system/LogUsageReporter.h"
#include "system/MenuUtils.h"
#include "system/SoundHelper.h"
#include "system/Tracking.h"
#include "system/UsageReporter.h"
#include "system/WorkspaceUtils.h"

namespace {

using platform::sim::SimDesktop;

// Lists tags in menu order, so a comparison also catches reordered items.
QStringList tagsOf(QMenu& menu) {
  QStringList out;
  for (QAction* a : menu.actions()) out << QString::number(MenuUtils::tag(a));
  return out;
}

struct TaggedMenu {
  QMenu menu;
  explicit TaggedMenu(std::initializer_list<qint64> tags) {
    for (qint64 t : tags) MenuUtils::setTag(menu.addAction(QString::number(t)), t);
  }
};

TEST(MenuUtils, RangesUseUnsignedComparison) {
  struct Case {
    std::uint64_t location, length;
    QStringList kept;
  };
  // A range starts at location and covers length tags: {10, 3} takes 10, 11 and 12, including both
  // items tagged 10, and leaves 9, 13 and -1. A length of 0 removes nothing.
  const Case cases[] = {
      {10, 0, {"9", "10", "11", "12", "13", "-1", "10"}},
      {10, 3, {"9", "13", "-1"}},
      {0, 1000, {"-1"}},  // a negative tag is never in a range
  };
  for (const Case& c : cases) {
    TaggedMenu m{9, 10, 11, 12, 13, -1, 10};
    MenuUtils::removeItemsWithTagsInRange(&m.menu, c.location, c.length);
    EXPECT_EQ(tagsOf(m.menu), c.kept) << c.location << "+" << c.length;
  }
  // Read as unsigned, -1 is the largest 64-bit value, so a range that starts there contains it.
  // Location plus length wraps to 0 here, so a plain comparison with that sum would fail.
  EXPECT_TRUE(MenuUtils::tagInRange(-1, 0xFFFFFFFFFFFFFFFFull, 1));
}

TEST(MenuUtils, RemoveByTagAndEnable) {
  // Two of the items tagged 210 are neighbours, which would expose a removal that skips an item
  // after deleting the one before it.
  TaggedMenu m{210, 1, 210, 210, 2};
  m.menu.addAction(MenuUtils::separatorItemWithTag(7, &m.menu));
  MenuUtils::removeItemsWithTag(&m.menu, 210);
  EXPECT_EQ(tagsOf(m.menu), (QStringList{"1", "2", "7"}));

  QAction* sep = m.menu.actions().last();
  ASSERT_TRUE(sep->isSeparator());
  sep->setEnabled(true);
  MenuUtils::setAllItemsEnabled(&m.menu, false);
  EXPECT_FALSE(m.menu.actions()[0]->isEnabled());
  EXPECT_TRUE(sep->isEnabled());  // separators are left alone

  MenuUtils::setEnabledForItemsWithTagsInRange(&m.menu, true, 2, 1);
  EXPECT_FALSE(m.menu.actions()[0]->isEnabled());
  EXPECT_TRUE(m.menu.actions()[1]->isEnabled());

  // A QPointer turns null when its object is deleted, which tells deletion apart from mere removal
  // from the menu.
  QPointer<QAction> first = m.menu.actions()[0];
  MenuUtils::removeFromContainingMenu(first);
  EXPECT_EQ(tagsOf(m.menu), (QStringList{"2", "7"}));
  EXPECT_TRUE(first.isNull()) << "the menu owned it";

  // An item in no menu is left alone; one owned elsewhere is only taken out.
  QAction loose;
  MenuUtils::removeFromContainingMenu(&loose);
  m.menu.addAction(&loose);
  MenuUtils::removeFromContainingMenu(&loose);
  EXPECT_EQ(tagsOf(m.menu), (QStringList{"2", "7"}));
  EXPECT_TRUE(loose.associatedObjects().isEmpty());
}

// The status menu's dynamic items are made on each opening and removed after it closes.
TEST(MenuUtils, RebuildingAThousandTimesLeavesNoItemBehind) {
  QMenu menu;
  MenuUtils::setTag(menu.addAction("Fixed"), 1);
  QAction shared("Shown elsewhere too");  // owned elsewhere: survives every removal
  // Counted after the fixed item is added; it is the baseline for the leak check at the end.
  const qsizetype children = menu.children().size();
  for (int i = 0; i < 1000; ++i) {
    for (int k = 0; k < 4; ++k) MenuUtils::setTag(menu.addAction("State"), 210);
    menu.addAction(MenuUtils::separatorItemWithTag(210, &menu));
    MenuUtils::setTag(&shared, 210);
    menu.addAction(&shared);
    // Rotates through three ways of removal. The range 200 with length 20 covers 200 to 219 and so
    // includes 210.
    switch (i % 3) {
      case 0:
        MenuUtils::removeItemsWithTag(&menu, 210);
        break;
      case 1:
        MenuUtils::removeItemsWithTagsInRange(&menu, 200, 20);
        break;
      default:
        // actions() returns a list by value, so removing items from the menu does not disturb the
        // loop.
        for (QAction* item : menu.actions()) {
          if (MenuUtils::tag(item) == 210) MenuUtils::removeFromContainingMenu(item);
        }
        break;
    }
  }
  // No event loop runs here, so items merely scheduled for deletion would still be counted;
  // removal has to delete them at once.
  EXPECT_EQ(menu.children().size(), children);
  EXPECT_EQ(tagsOf(menu), QStringList{"1"});
  EXPECT_TRUE(shared.associatedObjects().isEmpty());
}

TEST(WorkspaceUtils, FrontmostTestsAndBringingToFront) {
  SimDesktop desk;
  EXPECT_FALSE(WorkspaceUtils::isFrontmostAppThisApp());  // nothing in front
  desk.simWorkspace().addApplication({"", "No Id", 40, "/usr/bin/noid"});
  desk.simWorkspace().addApplication({"org.paneward.Paneward", "Paneward", 41, "/opt/paneward"});
  // Puts the application without an identifier in front, so an empty argument would match by plain
  // comparison.
  desk.simWorkspace().activate(40, false);
  EXPECT_FALSE(WorkspaceUtils::isFrontmostAppThisBundle(""));  // no identifier is never a match
  WorkspaceUtils::bringApplicationToFrontIfInBackground();
  EXPECT_EQ(desk.simWorkspace().launched(), QStringList{"/opt/paneward"});
  EXPECT_TRUE(WorkspaceUtils::isFrontmostAppThisApp());
  WorkspaceUtils::bringApplicationToFrontIfInBackground();
  // The application is in front by now, so the second call must not launch it again.
  EXPECT_EQ(desk.simWorkspace().launched().size(), 1);
}

TEST(SoundHelper, NamedSoundsAndVolume) {
  SimDesktop desk;
  SoundHelper::glass();
  SoundHelper::popAtVolume(0.25);
  SoundHelper::playSoundNamed("NoSuchSound");
  EXPECT_EQ(desk.simSounds().played(), (QStringList{"Glass", "Pop"}));
  // The unknown name played nothing, so the last volume is still the one given for Pop.
  EXPECT_FLOAT_EQ(desk.simSounds().lastVolume(), 0.25f);
}

// Keeps event names and ignores their properties.
struct RecordingReporter : UsageReporter {
  QStringList names;
  void report(const QString& name, const QVariantMap&) noexcept override { names << name; }
};

TEST(Tracking, DefaultReporterLogsOneDebugLineAndCanBeReplaced) {
  SimDesktop desk;
  Tracking::trackEvent("ApplyWindowState", {{"IsDefault", 1}, {"WindowStateName", "Full Screen"}});
  EXPECT_EQ(desk.simLog().lines(platform::LogLevel::Debug),
            QStringList{"usage event ApplyWindowState {IsDefault=1, WindowStateName=Full Screen}"});
  auto rec = std::make_shared<RecordingReporter>();
  Tracking::setReporter(rec);
  Tracking::trackEvent("RemoveWindowState");
  Tracking::setReporter(nullptr);
  EXPECT_EQ(rec->names, QStringList{"RemoveWindowState"});
  // Still the single line from the first event: the second one went to the recording reporter
  // instead of the log.
  EXPECT_EQ(desk.simLog().lines().size(), 1);
}

}  // namespace
