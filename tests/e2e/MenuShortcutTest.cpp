#include <gtest/gtest.h>

#include "E2eDesktop.h"
#include "PanewardFixture.h"
#include "geometry/GeometryText.h"

// A state's shortcut pressed while the real binary's status menu is open:
// the menu applies the state once and closes, and the global hot key of the same shortcut
// does not fire as well. "AllowMoveWindow" is on, so a second application of the state
// would show: it would send the window, which then has the state, to the other monitor.
namespace {

const Rect kLeft(0, 0, 1440, 900);

std::string text(const Rect& r) { return NSStringFromRect(r).toStdString(); }

class MenuShortcut : public PanewardFixture {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(startDesktop(true));
    setUserDefault(QStringLiteral("AllowMoveWindow"), true);
    ASSERT_TRUE(startFocusedTestWindow(QStringLiteral("400x300+100+100")));
    QProcessEnvironment env;
    // The tray icon and the menu need the toolkit on the private display.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    ASSERT_NO_FATAL_FAILURE(startPaneward(env));
  }

  // The visible windows of the application: its tray icon, and its menu while open (the
  // pattern is a regular expression, which the test client's class would match too).
  QStringList visibleWindows() { return ::visibleWindows(desktop, QStringLiteral("^paneward$")); }
};

TEST_F(MenuShortcut, AShortcutInTheOpenMenuAppliesItsStateOnceAndNotAlsoAsAHotKey) {
  const QString tray = QStringLiteral("^paneward$");
  const QStringList icon = shownWindows(desktop, tray);
  ASSERT_FALSE(icon.isEmpty()) << "the status item never showed";
  ASSERT_TRUE(opensMenu(desktop, icon.front(), icon, tray)) << "no menu opened";

  // Alt+4, "Centered Small", while the menu has the keyboard.
  // Within what the manager's task bar leaves of the monitor.
  const Rect usable = usableAreaOf(desktop, kLeft);
  const Rect small = centred(usable, 0.65);
  EXPECT_TRUE(pressAndWait(QStringLiteral("alt+4"), [&](const Rect& f) { return near(f, small); }))
      << text(frame()) << ", wanted " << text(small);
  EXPECT_TRUE(waitUntil([&] { return visibleWindows().size() == icon.size(); },
                        std::chrono::milliseconds(10000)))
      << "the menu stayed open";
  // Applied twice, the window would be on the other monitor: Alt+3 sizes it on the one it
  // is on, and that is still the left one.
  const Rect medium = centred(usable, 0.8);
  EXPECT_TRUE(pressAndWait(QStringLiteral("alt+3"), [&](const Rect& f) { return near(f, medium); }))
      << text(frame()) << ", wanted " << text(medium);
  EXPECT_EQ(paneward.state(), QProcess::Running);
}

}  // namespace
