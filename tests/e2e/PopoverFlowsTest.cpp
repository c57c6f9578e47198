#include <gtest/gtest.h>

#include <QProcess>
#include <cmath>

#include "ActivationRequests.h"
#include "E2eDesktop.h"
#include "PanewardFixture.h"
#include "StoredState.h"
#include "geometry/GeometryText.h"
#include "platform/x11/X11Windows.h"

// The save and edit flows of the real binary on a tray, driven as a user would: a click on
// the icon opens the menu, the keyboard fills the popover, and the store file on disk is
// read back by the independent reader. The popover opens above the icon, which sits in a
// panel at the bottom of the screen.
namespace {

using namespace std::chrono_literals;

constexpr std::int64_t kKeyK = 40;
constexpr std::uint64_t kControlOption = 0x40000 | 0x80000;

class PopoverFlows : public PanewardFixture {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(startDesktop(true));
    activations = std::make_unique<ActivationRequests>(*probe);
    ASSERT_TRUE(startFocusedXterm(QStringLiteral("80x24+150+120")))
        << "xterm never showed or never became the focused window";
    first = window;
    // The tray icon, the menu and the popovers need the toolkit on the private display.
    QProcessEnvironment env;
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    ASSERT_NO_FATAL_FAILURE(startPaneward(env));
    const QStringList shown = shownWindows(desktop);
    ASSERT_FALSE(shown.isEmpty()) << "the status item never showed";
    icon = shown.front();
  }

  QString xdotool(const QStringList& args) { return desktop.run(QStringLiteral("xdotool"), args); }
  void keys(const QStringList& names) { pressKeys(desktop, names); }
  void type(const QString& text) {
    xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), text});
  }
  // The visible windows of the application, or those whose title matches `title`.
  QStringList visibleWindows(const QString& title = {}) {
    if (title.isEmpty()) return ::visibleWindows(desktop);
    return xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                    QStringLiteral("--name"), title})
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  }
  Rect placeOf(const QString& id) { return ::placeOf(desktop, id); }
  // Expects what a window that is no task of its own tells the manager: a dialog or popup
  // type, the states that keep it off the task bar and the pager, and the application's icon.
  void expectNoTaskBarButton(const QString& id, const char* what) {
    const QString props =
        desktop.run(QStringLiteral("xprop"),
                    {QStringLiteral("-id"), id, QStringLiteral("_NET_WM_STATE"),
                     QStringLiteral("_NET_WM_WINDOW_TYPE"), QStringLiteral("_NET_WM_ICON")});
    const QString shown = QStringLiteral("%1: %2").arg(QLatin1String(what), props.left(400));
    EXPECT_TRUE(props.contains(QStringLiteral("_NET_WM_STATE_SKIP_TASKBAR")))
        << shown.toStdString();
    EXPECT_TRUE(props.contains(QStringLiteral("_NET_WM_STATE_SKIP_PAGER"))) << shown.toStdString();
    EXPECT_TRUE(props.contains(QStringLiteral("_NET_WM_WINDOW_TYPE_DIALOG")) ||
                props.contains(QStringLiteral("_NET_WM_WINDOW_TYPE_POPUP_MENU")) ||
                props.contains(QStringLiteral("_NET_WM_WINDOW_TYPE_UTILITY")))
        << shown.toStdString();
    EXPECT_TRUE(props.contains(QStringLiteral("_NET_WM_ICON(CARDINAL)"))) << shown.toStdString();
  }
  void clickAt(const Rect& r, const QStringList& held = {}) {
    for (const QString& key : held) xdotool({QStringLiteral("keydown"), key});
    clickMiddleOf(desktop, r);
    for (const QString& key : held) xdotool({QStringLiteral("keyup"), key});
  }
  // A left click on the tray icon; true once the menu shows.
  bool openMenu() { return opensMenu(desktop, icon, visibleWindows()); }
  // The popover window with that title (no pattern characters in it), once it shows and
  // has the keyboard.
  QString popover(const QString& title) {
    QString id;
    const bool shown = waitUntil(
        [&] {
          const QStringList found = visibleWindows(QStringLiteral("^%1$").arg(title));
          id = found.isEmpty() ? QString() : found.front();
          return !id.isEmpty() && windows->activeWindow() == id.toUInt();
        },
        10000ms);
    if (!shown) {
      // What showed instead, for the failure message.
      for (const QString& w : visibleWindows())
        ADD_FAILURE() << "shown: " << w.toStdString() << " "
                      << xdotool({QStringLiteral("getwindowname"), w}).trimmed().toStdString()
                      << "; active window " << windows->activeWindow();
    }
    return shown ? id : QString();
  }
  bool gone(const QString& id) {
    return waitUntil([&] { return !visibleWindows().contains(id); }, 10000ms);
  }
  // Alt-click on the state in the submenu of the application's saved states: the
  // submenu's only item, under "All saved window states" (eight items down from the top:
  // the save item, the move item, four defaults, the one state, the application).
  void altClickTheStateInItsApplicationsSubmenu() {
    const QStringList before = visibleWindows();
    keys(QStringList(8, QStringLiteral("Down")) << QStringLiteral("Right"));
    const QString submenu = newVisibleWindow(desktop, before);
    ASSERT_FALSE(submenu.isEmpty()) << "the application's submenu did not open";
    clickAt(placeOf(submenu), {QStringLiteral("alt")});
  }
  Rect frameOf(std::uint32_t id) {
    const auto g = windows->geometry(id);
    return g ? g->frame() : Rect();
  }
  // Waits until the file holds exactly `count` custom states and the first is named `name`.
  bool storeHolds(std::size_t count, const QString& name = {}) {
    return waitUntil(
        [&] {
          stored = StoredState::customStatesIn(
              desktop.home() + QStringLiteral("/.local/share/Paneward/keyEvents.data"));
          return stored.size() == count && (count == 0 || stored.front().name == name);
        },
        15000ms);
  }

  std::unique_ptr<ActivationRequests> activations;
  std::uint32_t first = 0;
  QString icon;
  std::vector<StoredState> stored;
};

TEST_F(PopoverFlows, SaveApplyEditAndDeleteAWindowState) {
  const Rect saved = frameOf(first);
  // Save: the first item of the menu.
  ASSERT_TRUE(openMenu()) << "no menu opened";
  keys({QStringLiteral("Down"), QStringLiteral("Return")});
  const QString save = popover(QStringLiteral("Save window position"));
  ASSERT_FALSE(save.isEmpty()) << "the save popover never showed with the keyboard";
  // Above the icon in its bottom panel, inside the screen.
  const Rect iconPlace = placeOf(icon), savePlace = placeOf(save);
  EXPECT_LE(savePlace.maxY(), iconPlace.y() + 1);
  EXPECT_GE(savePlace.y(), 0);
  EXPECT_LE(savePlace.maxX(), 1440);
  expectNoTaskBarButton(save, "save popover");
  // While it is open the default shortcuts are not registered: Alt-1 reaches the popover.
  keys({QStringLiteral("alt+1")});
  keys({QStringLiteral("ctrl+a")});
  type(QStringLiteral("Left half"));
  // To the recorder, Space to record, and the shortcut itself.
  keys({QStringLiteral("Tab"), QStringLiteral("space"), QStringLiteral("ctrl+alt+k")});
  keys({QStringLiteral("Return")});
  ASSERT_TRUE(gone(save)) << "the save popover stayed open";
  EXPECT_TRUE(near(frameOf(first), saved)) << NSStringFromRect(frameOf(first)).toStdString();
  ASSERT_TRUE(storeHolds(1, QStringLiteral("Left half")));
  // The xterm's own state, not one of this application's popover.
  EXPECT_TRUE(stored.front().list.contains(QStringLiteral("xterm"), Qt::CaseInsensitive))
      << stored.front().list.toStdString();

  EXPECT_EQ(stored.front().keyCode, kKeyK);
  EXPECT_EQ(stored.front().modifierFlags, kControlOption);
  EXPECT_EQ(stored.front().frame, saved);
  // The xterm has the focus again.
  EXPECT_TRUE(waitUntil([&] { return windows->activeWindow() == first; }, 10000ms));

  // The shortcut puts another xterm where the first one was saved.
  const std::uint32_t second =
      ::startFocusedXterm(desktop, *probe, *windows, QStringLiteral("60x20+700+400"));
  ASSERT_NE(second, 0u);
  keys({QStringLiteral("ctrl+alt+k")});
  EXPECT_TRUE(waitUntil([&] { return near(frameOf(second), saved); }, 10000ms))
      << NSStringFromRect(frameOf(second)).toStdString();

  // Edit: move the window, Alt-click the state, re-capture and rename it.
  desktop.run(QStringLiteral("xdotool"), {QStringLiteral("windowmove"), QString::number(second),
                                          QStringLiteral("400"), QStringLiteral("300")});
  ASSERT_TRUE(waitUntil([&] { return frameOf(second).x() == 400; }, 10000ms));
  const Rect moved = frameOf(second);
  ASSERT_TRUE(openMenu()) << "no menu opened";
  altClickTheStateInItsApplicationsSubmenu();
  const QString edit = popover(QStringLiteral("Edit window state"));
  ASSERT_FALSE(edit.isEmpty()) << "the edit popover never showed with the keyboard";
  expectNoTaskBarButton(edit, "edit popover");
  keys({QStringLiteral("ctrl+a")});
  type(QStringLiteral("Middle"));
  // Past the recorder to the re-capture check box.
  keys({QStringLiteral("Tab"), QStringLiteral("Tab"), QStringLiteral("space"),
        QStringLiteral("Return")});
  ASSERT_TRUE(gone(edit)) << "the edit popover stayed open";
  ASSERT_TRUE(storeHolds(1, QStringLiteral("Middle")));
  EXPECT_EQ(stored.front().frame, moved);
  EXPECT_EQ(stored.front().keyCode, kKeyK);
  EXPECT_TRUE(waitUntil([&] { return windows->activeWindow() == second; }, 10000ms));

  // Delete, answering Yes in the confirmation.
  ASSERT_TRUE(openMenu()) << "no menu opened";
  altClickTheStateInItsApplicationsSubmenu();
  const QString again = popover(QStringLiteral("Edit window state"));
  ASSERT_FALSE(again.isEmpty());
  // Name, recorder, check box, then the delete button.
  keys({QStringLiteral("Tab"), QStringLiteral("Tab"), QStringLiteral("Tab"),
        QStringLiteral("space")});
  QString alert;
  ASSERT_TRUE(waitUntil(
      [&] {
        const QStringList found = visibleWindows(QStringLiteral("^Paneward$"));
        alert = found.isEmpty() ? QString() : found.front();
        return !alert.isEmpty() && windows->activeWindow() == alert.toUInt();
      },
      10000ms))
      << "no confirmation showed";
  expectNoTaskBarButton(alert, "delete confirmation");
  keys({QStringLiteral("Return")});
  ASSERT_TRUE(gone(again)) << "the edit popover stayed open";
  EXPECT_TRUE(storeHolds(0));
  EXPECT_TRUE(waitUntil([&] { return windows->activeWindow() == second; }, 10000ms));

  // Each way out asked the manager, as a pager, to give the xterm the focus back; every
  // request of the run (those, the toolkit's for the popovers, the desktop's own for the
  // xterms) named a time, which managers that weigh focus requests by it want.
  runPostedEvents();
  std::size_t handedBack = 0;
  for (const ActivationRequests::Request& r : activations->seen()) {
    EXPECT_NE(r.time, 0u) << "the request for " << r.window << " from source " << r.source;
    if (r.source == 2 && (r.window == first || r.window == second)) ++handedBack;
  }
  EXPECT_GE(handedBack, 3u);
}

}  // namespace
