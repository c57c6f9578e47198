#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QMenu>
#include <QPointer>
#include <QScreen>
#include <QSettings>
#include <QStyleOptionMenuItem>
#include <QTest>
#include <QToolTip>

#include "ControllerDesktop.h"
#include "app/ShortcutMenu.h"
#include "core/Model.h"
#include "core/WindowState.h"
#include "shortcuts/CarbonEventManager.h"
#include "shortcuts/CarbonKeyEvent.h"
#include "shortcuts/ShortcutText.h"
#include "system/MenuUtils.h"
#include "ui/EditShortcutViewController.h"
#include "ui/Popover.h"

// Menu texts as text in failure messages.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* os) {
  *os << '"' << text.toStdString() << '"';
}
// The function sits in Qt's namespace because GoogleTest finds PrintTo through argument-dependent
// lookup on QString.
QT_END_NAMESPACE

namespace {

using platform::StatusItemActivation;
using platform::sim::SimWindows;

// These are key codes, not characters: the tests see 18 shown as 1, 14 as E and 123 as Left.
constexpr std::uint64_t kKey1 = 18;
constexpr std::uint64_t kKeyE = 14;
constexpr std::uint64_t kLeft = 123;
constexpr std::uint64_t kShift = platform::kModifierShift;
constexpr std::uint64_t kControl = platform::kModifierControl;
constexpr std::uint64_t kCommand = platform::kModifierCommand;
const QString kEditorId = QStringLiteral("org.example.Editor");
const QString kWriterId = QStringLiteral("org.example.Writer");

// The fixed items of the interface file, before and after the dynamic part.
const QStringList kFixedBefore = {QStringLiteral("Save window position…"),
                                  QStringLiteral("Move to next display"), QString()};
// The order matters, since whole text lists are compared; the empty entry is a separator.
const QStringList kFixedAfter = {QStringLiteral("Start at login"),
                                 QStringLiteral("Settings…"),
                                 QStringLiteral("Restore default window states"),
                                 QStringLiteral("Check for updates…"),
                                 QStringLiteral("Send feedback…"),
                                 QStringLiteral("FAQ"),
                                 QString(),
                                 QStringLiteral("Paneward " PANEWARD_VERSION),
                                 QStringLiteral("Quit Paneward")};

class StatusItemMenu : public ::testing::Test, protected ControllerDesktop {
 protected:
  void launchWith(int screens) {
    desk().simDisplays().attach(1, Rect(0, 0, 1440, 900));
    // "Move to next display" depends on this second display; with one screen the item is disabled.
    if (screens > 1) desk().simDisplays().attach(2, Rect(1440, 0, 1920, 1080));
    editorWindow = ax().addWindow(kEditorPid, Rect(100, 100, 800, 600));
    ax().addWindow(kWriterPid, Rect(200, 150, 640, 480));
    ax().activate(kEditorPid, false);
    sim.launch();
    ASSERT_TRUE(menu());
  }

  QMenu* menu() { return desk().simStatusItem().menu(); }

  // A custom state in the store, of an application (with its name) or global.
  std::shared_ptr<WindowState> addState(const QString& name, const QString& bundleId = {},
                                        const QString& appName = {}, std::uint64_t keyCode = 0,
                                        std::uint64_t flags = 0) {
    auto state = WindowState::windowStateIsDefault(false, bundleId.isEmpty());
    state->setWindowStateName(name);
    if (!bundleId.isEmpty()) {
      state->setAppBundleId(bundleId);
      state->setAppName(appName);
    }
    state->setOriginalWindowRect(Rect(10, 40, 500, 400));
    state->setOriginalQuartzDisplayBounds(Rect(0, 0, 1440, 900));
    // The flags alone decide whether there is a shortcut: with their default of 0 none is set,
    // whatever the key code.
    if (flags) state->setKeyEvent(CarbonKeyEvent::carbonEventWithKeyCode(keyCode, flags));
    EXPECT_TRUE(sim.model().addWindowState(state));
    return state;
  }

  // Clicks the status item with the modifier keys held; the tray host opens the menu itself
  // on a context request, the controller on a left click.
  void open(StatusItemActivation reason = StatusItemActivation::Trigger,
            std::uint64_t modifiers = 0) {
    // The keys have to be down during the click, because the controller reads them then to choose
    // the layout.
    desk().simKeyboard().holdModifiers(modifiers);
    ASSERT_TRUE(desk().simStatusItem().click(reason));
    if (reason == StatusItemActivation::Context) menu()->popup(QPoint(0, 0));
    // Released before settling, so that later steps do not look like an Option-click.
    desk().simKeyboard().holdModifiers(0);
    settle();
    // A failed ASSERT ends this helper but not the calling test.
    ASSERT_TRUE(menu()->isVisible());
  }
  void close() {
    // Hiding also starts the wait after which the dynamic items are removed.
    menu()->hide();
    settle();
  }
  // Clicks the item with the modifier keys held; the menu closes as after any click.
  void click(QAction* item, std::uint64_t modifiers = 0) {
    ASSERT_TRUE(item);
    desk().simKeyboard().holdModifiers(modifiers);
    item->trigger();
    desk().simKeyboard().holdModifiers(0);
    // trigger() runs the item's action without closing the menu, so that has to be done here.
    close();
  }

  QStringList texts() { return desk().simStatusItem().menuActionTexts(); }
  // One tag per action in menu order, separators included, so an index here fits the same index in
  // texts().
  std::vector<qint64> tags() {
    std::vector<qint64> result;
    for (const QAction* item : menu()->actions()) result.push_back(MenuUtils::tag(item));
    return result;
  }
  static QAction* find(const QMenu* in, const QString& text) {
    // Gives the first match. A state listed both at the top and in the flat layout's lower section
    // is therefore found at the top; without a match the result is null.
    for (QAction* item : in->actions()) {
      if (item->text() == text) return item;
    }
    return nullptr;
  }
  QAction* item(const QString& text) { return find(menu(), text); }
  // The texts after "All saved window states", up to the closing separator.
  QStringList allStatesSection() {
    const QStringList all = texts();
    const auto start = all.indexOf(QStringLiteral("All saved window states"));
    // Without the heading the result is empty, the same as for a section that has no entries.
    if (start < 0) return {};
    const auto end = all.indexOf(QString(), start);
    // With the heading at 10 and the separator at 13, this takes 13 − 10 − 1 = 2 texts, those at
    // 11 and 12.
    return all.mid(start + 1, end - start - 1);
  }
  static QStringList textsOf(const QMenu* in) {
    QStringList result;
    for (const QAction* item : in->actions()) result << item->text();
    return result;
  }

  // The items of a group's submenu, which it makes when it opens.
  static QList<QAction*> groupItems(QAction* group) {
    if (!group || !group->menu()) return {};
    emit group->menu()->aboutToShow();
    return group->menu()->actions();
  }
  static int menuWidgets() {
    int count = 0;
    for (const QWidget* widget : QApplication::allWidgets())
      count += qobject_cast<const QMenu*>(widget) != nullptr;
    return count;
  }
  // `count` states over `count / 2` applications named "App 00" and on, two each.
  void addApplicationStates(int count) {
    for (int i = 0; i < count; ++i) {
      const QString app = QStringLiteral("App %1").arg(i / 2, 2, 10, QLatin1Char('0'));
      addState(QStringLiteral("State %1").arg(i, 2, 10, QLatin1Char('0')),
               QStringLiteral("org.example.app%1").arg(i / 2), app);
    }
  }

  SimWindows::WindowId editorWindow = 0;
};

const QString kDash = QStringLiteral(" \u2013 ");

TEST_F(StatusItemMenu, OnlyTheDefaultStatesGiveTheBareLayout) {
  launchWith(2);
  EXPECT_EQ(texts(), kFixedBefore + kFixedAfter);
  open();
  const QStringList dynamic = {QString(),
                               QStringLiteral("Alt+Click to edit a shortcut"),
                               QString(),
                               QStringLiteral("Centered Large"),
                               QStringLiteral("Centered Medium"),
                               QStringLiteral("Centered Small"),
                               QStringLiteral("Full Screen"),
                               QString(),
                               QString()};
  EXPECT_EQ(texts(), kFixedBefore + dynamic + kFixedAfter);
  std::vector<qint64> expected(kFixedBefore.size(), 0);
  expected.insert(expected.end(), dynamic.size(), StatusItemController::kDynamicItemTag);
  expected.insert(expected.end(), kFixedAfter.size(), 0);
  EXPECT_EQ(tags(), expected);
  EXPECT_FALSE(item(QStringLiteral("Alt+Click to edit a shortcut"))->isEnabled());
  // The menu sorts a copy: the store's own default list keeps its order.
  EXPECT_EQ(sim.model().defaultWindowStates()->front()->windowStateName(),
            QStringLiteral("Full Screen"));
  EXPECT_EQ(item(QStringLiteral("Centered Small"))->shortcut(),
            QKeySequence(Qt::AltModifier | Qt::Key_4));
}

struct Opening {
  // Becomes the last part of the test's name, so it has to be unique and hold just letters, digits
  // and underscores.
  const char* name;
  StatusItemActivation reason;
  // Keys held down during the click.
  std::uint64_t modifiers;
  // The expected outcome, not an input.
  bool flat;
};

class StatusItemMenuOpening : public StatusItemMenu,
                              public ::testing::WithParamInterface<Opening> {};

// Two applications named "beta" and "Alpha"; their states sort case-sensitively, the
// applications case-insensitively.
TEST_P(StatusItemMenuOpening, TheClickDecidesTheLayout) {
  launchWith(2);
  addState(QStringLiteral("b-small"), kEditorId, QStringLiteral("Alpha"));
  addState(QStringLiteral("A-big"), kEditorId, QStringLiteral("Alpha"));
  addState(QStringLiteral("Middle"), kWriterId, QStringLiteral("beta"));
  addState(QStringLiteral("Global"));
  open(GetParam().reason, GetParam().modifiers);
  ASSERT_EQ(usage().indexOf(QStringLiteral("OpenMenu")), 0);
  EXPECT_EQ(usageAttributes().front(),
            (QVariantMap{{QStringLiteral("WasFlat"), GetParam().flat ? "1" : "0"}}));
  // The top list: defaults, globals and the Editor's states in front, sorted together.
  const auto start = texts().indexOf(QStringLiteral("Alt+Click to edit a shortcut")) + 2;
  EXPECT_EQ(texts().mid(start, 8),
            (QStringList{"A-big", "Centered Large", "Centered Medium", "Centered Small",
                         "Full Screen", "Global", "b-small", QString()}));
  if (GetParam().flat) {
    EXPECT_EQ(allStatesSection(), (QStringList{"A-big", "Middle", "b-small"}));
    EXPECT_TRUE(StatusItemController::representedWindowState(
        menu()->actions().at(texts().indexOf(QStringLiteral("Middle")))));
  } else {
    EXPECT_EQ(allStatesSection(), (QStringList{"Alpha", "beta"}));
    const QMenu* alpha = item(QStringLiteral("Alpha"))->menu();
    ASSERT_TRUE(alpha);
    EXPECT_EQ(textsOf(alpha), (QStringList{"A-big", "b-small"}));
    EXPECT_EQ(MenuUtils::tag(alpha->actions().front()), 0);
    EXPECT_EQ(MenuUtils::tag(item(QStringLiteral("Alpha"))), StatusItemController::kDynamicItemTag);
  }
}

// Plain left clicks, quick second ones included, give the layout by application; a right click or
// an Option-click gives the flat one.
INSTANTIATE_TEST_SUITE_P(
    Clicks, StatusItemMenuOpening,
    ::testing::Values(Opening{"LeftClick", StatusItemActivation::Trigger, 0, false},
                      // A left press that the toolkit counts as the second of a double click.
                      Opening{"QuickSecondLeftClick", StatusItemActivation::DoubleClick, 0, false},
                      Opening{"RightClick", StatusItemActivation::Context, 0, true},
                      Opening{"OptionClick", StatusItemActivation::Trigger,
                              ControllerDesktop::kOption, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StatusItemMenu, OnlyTheStateWhoseHotKeyIsRegisteredShowsTheShortcut) {
  launchWith(2);
  // Takes the same Option-1 as the default "Full Screen" and wins while the Editor is in front.
  // Nothing calls addEventHandlers() here: opening the menu brings the registrations up to date.
  addState(QStringLiteral("Editor wide"), kEditorId, QStringLiteral("Editor"), kKey1, kOption);
  open();
  EXPECT_EQ(item(QStringLiteral("Editor wide"))->shortcut(),
            QKeySequence(Qt::AltModifier | Qt::Key_1));
  // The state still has its shortcut, but its hot key is not the registered one, so showing it
  // would mislead.
  EXPECT_TRUE(item(QStringLiteral("Full Screen"))->shortcut().isEmpty());
  EXPECT_EQ(item(QStringLiteral("Centered Large"))->shortcut(),
            QKeySequence(Qt::AltModifier | Qt::Key_2));
  // Submenu items show none.
  EXPECT_TRUE(item(QStringLiteral("Editor"))->menu()->actions().front()->shortcut().isEmpty());
}

// Two states on one shortcut: the later in the store's order gets the hot key, the earlier
// would by name. The menu shows its lists by name from copies, so opening it changes
// neither the store's order nor which state wins, in either layout.
TEST_F(StatusItemMenu, OpeningTheMenuKeepsTheStoreOrderThatDecidesAShortcutClash) {
  launchWith(2);
  addState(QStringLiteral("Zeta"), kEditorId, QStringLiteral("Editor"), kKeyE, kOption);
  const auto alpha =
      addState(QStringLiteral("Alpha"), kEditorId, QStringLiteral("Editor"), kKeyE, kOption);
  const WindowStateListView defaults = sim.model().defaultWindowStates();
  const auto fullScreen = defaults->front();
  const auto small = defaults->back();
  sim.model().setWindowStateKeyEvent(fullScreen,
                                     CarbonKeyEvent::carbonEventWithKeyCode(21, kOption));
  const auto winner = [this](std::uint64_t keyCode) -> std::shared_ptr<CarbonKeyEvent> {
    const auto& table = sim.carbonEventManager().keyEvents().byCombination;
    const auto it = table.find(CarbonEventManager::keyForKeyCode(keyCode, kOption));
    return it == table.end() ? nullptr : it->second;
  };
  const auto storeOrder = [this] {
    QStringList names;
    for (const auto& list :
         {sim.model().defaultWindowStates(), sim.model().windowStatesForAppBundleId(kEditorId)}) {
      for (const auto& state : *list) names << state->windowStateName();
    }
    return names;
  };
  const QStringList order = storeOrder();
  for (const StatusItemActivation layout :
       {StatusItemActivation::Trigger, StatusItemActivation::Context}) {
    SCOPED_TRACE(layout == StatusItemActivation::Trigger ? "per application" : "flat");
    open(layout);
    EXPECT_EQ(storeOrder(), order);
    EXPECT_EQ(winner(kKeyE), alpha->keyEvent());
    EXPECT_EQ(winner(21), small->keyEvent());
    // The top list shows each shortcut on the state that has its hot key.
    EXPECT_FALSE(item(QStringLiteral("Alpha"))->shortcut().isEmpty());
    EXPECT_TRUE(item(QStringLiteral("Zeta"))->shortcut().isEmpty());
    EXPECT_TRUE(item(QStringLiteral("Full Screen"))->shortcut().isEmpty());
    close();
    controller().addEventHandlers();
    EXPECT_EQ(winner(kKeyE), alpha->keyEvent());
    EXPECT_EQ(winner(21), small->keyEvent());
  }
}

// The shortcut column shows the display text, where Qt would draw its own native text (the
// Super key first, as "Meta"); the items keep Qt's key sequences, which the open menu
// answers. A tab in a state's name stays in its title.
TEST_F(StatusItemMenu, ItemsDrawTheirShortcutsInTheDisplayText) {
  {
    QSettings defaults(Model::userDefaultsPath(), QSettings::IniFormat);
    defaults.setValue(QStringLiteral("MoveToNextWindowKeyEventKeyCode"), 124);  // Right
    defaults.setValue(QStringLiteral("MoveToNextWindowKeyEventKeyModifiers"),
                      qint64(kControl | kOption));
  }
  launchWith(2);
  addState(QStringLiteral("Editor left"), kEditorId, QStringLiteral("Editor"), kLeft,
           kControl | kCommand);
  addState(QStringLiteral("Tab\tbed"), {}, {}, kKeyE, kShift | kOption);
  const auto drawn = [this](const QString& title) {
    QStyleOptionMenuItem option;
    const auto* shortcutMenu = qobject_cast<ShortcutMenu*>(menu());
    if (!shortcutMenu || !item(title)) return QStringLiteral("(no such item)");
    shortcutMenu->initStyleOption(&option, item(title));
    return option.text;
  };
  open();
  EXPECT_EQ(drawn(QStringLiteral("Centered Small")), "Centered Small\tAlt+4");
  EXPECT_EQ(drawn(QStringLiteral("Editor left")), "Editor left\tCtrl+Super+Left");
  EXPECT_EQ(item(QStringLiteral("Editor left"))->shortcut(),
            QKeySequence(Qt::ControlModifier | Qt::MetaModifier | Qt::Key_Left));
  EXPECT_EQ(drawn(QStringLiteral("Tab bed")), "Tab bed\tAlt+Shift+E");
  EXPECT_EQ(drawn(QStringLiteral("Move to next display")), "Move to next display\tCtrl+Alt+Right");
  EXPECT_EQ(drawn(QStringLiteral("Quit Paneward")), "Quit Paneward");
  close();

  // The user default switches the texts of the next opening.
  ASSERT_TRUE(sim.model().preferences().setShortcutSymbols(true));
  open();
  EXPECT_EQ(drawn(QStringLiteral("Centered Small")), QStringLiteral("Centered Small\t\u23254"));
  EXPECT_EQ(drawn(QStringLiteral("Move to next display")),
            QStringLiteral("Move to next display\t\u2303\u2325\u2192"));
  EXPECT_EQ(item(QStringLiteral("Centered Small"))->shortcut(),
            QKeySequence(Qt::AltModifier | Qt::Key_4));
}

class StatusItemMenuScreens : public StatusItemMenu, public ::testing::WithParamInterface<int> {};

TEST_P(StatusItemMenuScreens, MovingNeedsASecondScreen) {
  launchWith(GetParam());
  open();
  // Run once with one display and once with two.
  EXPECT_EQ(item(QStringLiteral("Move to next display"))->isEnabled(), GetParam() == 2);
}

INSTANTIATE_TEST_SUITE_P(Screens, StatusItemMenuScreens, ::testing::Values(1, 2));

TEST_F(StatusItemMenu, AClickAppliesAndAnOptionClickGoesToTheEditFlow) {
  launchWith(2);
  open();
  // Taken while the menu is open and held for the comparison after the click has closed it.
  const std::shared_ptr<WindowState> small =
      StatusItemController::representedWindowState(item(QStringLiteral("Centered Small")));
  click(item(QStringLiteral("Centered Small")), kOption);
  ASSERT_TRUE(controller().editPopover()->isShown());
  EXPECT_EQ(controller().editShortcutController()->windowState(), small);
  // The window has not moved: an Option-click edits the state's shortcut instead of applying the
  // state.
  EXPECT_EQ(ax().window(editorWindow)->frame, Rect(100, 100, 800, 600));
  controller().editShortcutController()->cancel();
  EXPECT_FALSE(controller().editPopover()->isShown());
  open();
  click(item(QStringLiteral("Centered Small")));
  // 65% of 1440 × 900 is 936 × 585, centred with margins of 252 and 157.5.
  EXPECT_EQ(ax().window(editorWindow)->frame, Rect(252, 157.5, 936, 585));
  // A count of one covers both clicks, so the Option-click did not apply anything.
  EXPECT_EQ(usage().count(QStringLiteral("ApplyWindowState")), 1);
}

TEST_F(StatusItemMenu, AltPressedForAnOptionClickLeavesAnApplicationsSubmenuOpen) {
  launchWith(2);
  const auto state = addState(QStringLiteral("Editor wide"), kEditorId, QStringLiteral("Editor"));
  open();
  QMenu* submenu = item(QStringLiteral("Editor"))->menu();
  ASSERT_TRUE(submenu);
  // Opened by hand, as the tests trigger items directly and do not move a pointer over the menu.
  submenu->popup(QPoint(200, 0));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(submenu));
  // The key goes down before the click, as it does for a user. Depending on the style a Qt menu
  // closes on Alt, and there would be no item left to click.
  QTest::keyPress(submenu, Qt::Key_Alt);
  EXPECT_TRUE(submenu->isVisible());
  click(submenu->actions().front(), kOption);
  ASSERT_TRUE(controller().editPopover()->isShown());
  // An item in a submenu leads to the edit flow just as one in the main menu does.
  EXPECT_EQ(controller().editShortcutController()->windowState(), state);
}

TEST_F(StatusItemMenu, OptionShiftClickRemovesTheStateItsHotKeyAndItsItem) {
  launchWith(2);
  const auto state = addState(QStringLiteral("Global"), {}, {}, kKeyE, kOption);
  open(StatusItemActivation::Context);
  ASSERT_TRUE(desk().simKeyGrabs().isGrabbed(kKeyE, platform::kHotKeyOption));
  QAction* global = item(QStringLiteral("Global"));
  desk().simKeyboard().holdModifiers(kOption | kShift);
  global->trigger();
  desk().simKeyboard().holdModifiers(0);
  EXPECT_FALSE(item(QStringLiteral("Global")));
  close();
  EXPECT_FALSE(sim.model().holdsWindowState(state));
  EXPECT_FALSE(desk().simKeyGrabs().isGrabbed(kKeyE, platform::kHotKeyOption));
  EXPECT_TRUE(usage().contains(QStringLiteral("RemoveWindowState")));
  desk().simClock().advance(std::chrono::milliseconds(500));
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  open();
  EXPECT_FALSE(item(QStringLiteral("Global")));
}

// The toolkit keeps a menu on its screen, and below an icon at the bottom edge that would
// put it over the icon; the tray host's own menu opens at the pointer, on the icon.
TEST_F(StatusItemMenu, TheMenuOpensBesideItsIconAtEitherEdgeOfTheScreen) {
  launchWith(1);
  // Menus are placed on the toolkit's real screen, not on the simulated display, so the icon's
  // position is worked out from that.
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  const int right = screen.x() + screen.width() - 40;
  // A 24-high icon here touches the bottom edge, which leaves no room for a menu below it.
  const int bottom = screen.y() + screen.height() - 24;
  struct Case {
    const char* name;
    StatusItemActivation reason;
    QRect icon;
  };
  for (const Case& c :
       {Case{"top, left click", StatusItemActivation::Trigger, QRect(right, screen.y(), 24, 24)},
        Case{"bottom, left click", StatusItemActivation::Trigger, QRect(right, bottom, 24, 24)},
        Case{"bottom, host's menu", StatusItemActivation::Context, QRect(right, bottom, 24, 24)}}) {
    SCOPED_TRACE(c.name);
    desk().simStatusItem().setHostGeometry(
        Rect(c.icon.x(), c.icon.y(), c.icon.width(), c.icon.height()));
    // The host's menu comes up on the icon's centre, before the controller hears of the click, so
    // it has to be moved off the icon afterwards.
    if (c.reason == StatusItemActivation::Context) menu()->popup(c.icon.center());
    ASSERT_TRUE(desk().simStatusItem().click(c.reason));
    settle();
    ASSERT_TRUE(menu()->isVisible());
    const QRect shown = menu()->geometry();
    EXPECT_FALSE(shown.intersects(c.icon));
    // The menu must touch the icon from below or from above, without a gap. The edges are computed
    // as y + height because QRect::bottom() is one less than that.
    EXPECT_TRUE(shown.y() == c.icon.y() + c.icon.height() ||
                shown.y() + shown.height() == c.icon.y())
        << shown.y() << " + " << shown.height() << ", icon at " << c.icon.y();
    close();
  }
}

TEST_F(StatusItemMenu, ReopeningSoonShowsEachItemOnceAndTheItemsGoHalfASecondAfterClosing) {
  launchWith(2);
  open();
  const QStringList first = texts();
  close();
  EXPECT_TRUE(controller().isMenuRemovalPending());
  // Still there for the click that closed the menu.
  EXPECT_EQ(texts(), first);
  open();
  EXPECT_FALSE(controller().isMenuRemovalPending());
  EXPECT_EQ(texts(), first);
  close();
  desk().simClock().advance(std::chrono::milliseconds(500));
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(controller().isMenuRemovalPending());
  EXPECT_EQ(texts(), kFixedBefore + kFixedAfter);
}

// The items kept for the click that closed the menu go at once when the states or the
// displays change: they would show states and pictures that are no longer so.
TEST_F(StatusItemMenu, AChangeDropsTheClosedMenusItems) {
  struct Case {
    const char* name;
    std::function<void()> change;
    bool movable;
  };
  const Case cases[] = {
      {"states", [this] { sim.model().restoreDefaultWindowStates(); }, true},
      {"displays", [this] { desk().simDisplays().detach(2); }, false},
  };
  launchWith(2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    open();
    close();
    ASSERT_TRUE(controller().isMenuRemovalPending());
    c.change();
    settle();
    EXPECT_FALSE(controller().isMenuRemovalPending());
    EXPECT_EQ(texts(), kFixedBefore + kFixedAfter);
    EXPECT_EQ(item(QStringLiteral("Move to next display"))->isEnabled(), c.movable);
  }
}

TEST_F(StatusItemMenu, AShortcutPressedInTheOpenMenuAppliesItsStateOnce) {
  launchWith(2);
  open();
  // The real keyboard holds Option while the shortcut is pressed: it is not an Option-click.
  desk().simKeyboard().holdModifiers(kOption);
  QTest::keyClick(menu(), Qt::Key_4, Qt::AltModifier);
  desk().simKeyboard().holdModifiers(0);
  settle();
  EXPECT_EQ(ax().window(editorWindow)->frame, Rect(252, 157.5, 936, 585));
  // Counted, because the window's frame would look the same if the state had been applied twice.
  EXPECT_EQ(usage().count(QStringLiteral("ApplyWindowState")), 1);
  EXPECT_EQ(desk().simSounds().beeps(), 0);
  EXPECT_FALSE(menu()->isVisible());
  // With the menu closed the items' shortcuts do nothing; the hot keys answer instead.
  QTest::keyClick(menu(), Qt::Key_1, Qt::AltModifier);
  settle();
  EXPECT_EQ(usage().count(QStringLiteral("ApplyWindowState")), 1);
}

// Past the limit a list shows name ranges, each a submenu made when it opens, and the menu
// keeps few items whatever the store holds: 60 states of 30 applications.
TEST_F(StatusItemMenu, PastTheLimitEachLayoutGroupsItsListByName) {
  launchWith(2);
  addApplicationStates(60);
  struct Case {
    const char* name;
    StatusItemActivation reason;
    qsizetype groups;
    QString firstTitle;
  };
  for (const Case& c :
       {Case{"per application", StatusItemActivation::Trigger, 6, "App 00" + kDash + "App 04"},
        Case{"flat", StatusItemActivation::Context, 8, "State 00" + kDash + "State 06"}}) {
    SCOPED_TRACE(c.name);
    open(c.reason);
    const QStringList section = allStatesSection();
    ASSERT_EQ(section.size(), c.groups) << section.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(section.front(), c.firstTitle);
    QStringList shown;
    for (const QString& title : section) {
      QAction* group = item(title);
      ASSERT_TRUE(group && group->menu());
      EXPECT_EQ(MenuUtils::tag(group), StatusItemController::kDynamicItemTag);
      EXPECT_TRUE(group->menu()->actions().isEmpty()) << "made before it opened";
      for (QAction* entry : groupItems(group)) {
        shown << entry->text();
        // An application's item holds its states; a flat entry is a state.
        if (c.reason == StatusItemActivation::Trigger)
          EXPECT_EQ(textsOf(entry->menu()).size(), 2);
        else
          EXPECT_TRUE(StatusItemController::representedWindowState(entry));
      }
    }
    ASSERT_EQ(shown.size(), c.reason == StatusItemActivation::Trigger ? 30 : 60);
    EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
    close();
  }
}

// A state whose name shows nothing gets a visible title, never an empty item.
TEST_F(StatusItemMenu, ABlankNameShowsThePlaceholder) {
  launchWith(1);
  addState(QStringLiteral(" \u200B "));
  open(StatusItemActivation::Context);
  EXPECT_TRUE(texts().contains(QStringLiteral("(no name)")))
      << texts().join(QLatin1Char('|')).toStdString();
  close();
}

// A long top list is grouped too; the shortcut of a state in a group still shows there and
// still answers in the open menu.
TEST_F(StatusItemMenu, AGroupedTopListKeepsItsShortcuts) {
  launchWith(2);
  for (int i = 0; i < 30; ++i) {
    addState(QStringLiteral("Global %1").arg(i, 2, 10, QLatin1Char('0')), {}, {},
             i == 17 ? kKeyE : 0, i == 17 ? kControl | kOption : 0);
  }
  open();
  const QStringList all = texts();
  const auto start = all.indexOf(QStringLiteral("Alt+Click to edit a shortcut")) + 2;
  // 34 states: 6 runs of 5 or 6.
  EXPECT_EQ(all.mid(start, 7),
            (QStringList{"Centered Large" + kDash + "Global 00", "Global 01" + kDash + "Global 06",
                         "Global 07" + kDash + "Global 12", "Global 13" + kDash + "Global 17",
                         "Global 18" + kDash + "Global 23", "Global 24" + kDash + "Global 29",
                         QString()}));
  const QList<QAction*> group = groupItems(item("Global 13" + kDash + "Global 17"));
  const auto global17 = std::find_if(group.begin(), group.end(), [](const QAction* a) {
    return a->text() == QStringLiteral("Global 17");
  });
  ASSERT_NE(global17, group.end());
  EXPECT_EQ((*global17)->shortcut(),
            QKeySequence(Qt::ControlModifier | Qt::AltModifier | Qt::Key_E));
  QTest::keyClick(menu(), Qt::Key_E, Qt::ControlModifier | Qt::AltModifier);
  settle();
  EXPECT_FALSE(menu()->isVisible());
  EXPECT_EQ(usage().count(QStringLiteral("ApplyWindowState")), 1);
  EXPECT_EQ(ax().window(editorWindow)->frame, Rect(10, 40, 500, 400));
}

// A name wider than 40 % of the screen is cut in the middle, whole in its tool tip; a name
// that fits has none. A state's title and an application's alike.
TEST_F(StatusItemMenu, LongNamesAreCutInTheMiddleWithTheWholeNameAsToolTip) {
  launchWith(2);
  const QString longName =
      QStringLiteral("Begin & ") + QString(300, QLatin1Char('x')) + QStringLiteral(" End");
  const QString longApp = QStringLiteral("Editor ") + QString(300, QLatin1Char('y'));
  addState(longName, kEditorId, longApp);
  addState(QStringLiteral("Short"), kEditorId, longApp);
  open();
  EXPECT_TRUE(menu()->toolTipsVisible());
  const int widest = QGuiApplication::primaryScreen()->geometry().width() * 2 / 5;
  const QFontMetrics metrics(menu()->font());
  int cut = 0;
  for (QAction* entry : menu()->actions()) {
    if (MenuUtils::tag(entry) != StatusItemController::kDynamicItemTag ||
        !entry->text().contains(QChar(0x2026)))
      continue;
    ++cut;
    const QString shown = QString(entry->text()).replace(QLatin1String("&&"), QLatin1String("&"));
    EXPECT_LE(metrics.horizontalAdvance(shown), widest);
    const bool isApplication = entry->menu() != nullptr;
    EXPECT_EQ(entry->toolTip(), isApplication ? longApp : longName);
    EXPECT_TRUE(shown.startsWith(isApplication ? QStringLiteral("Editor yyy")
                                               : QStringLiteral("Begin & xxx")));
    if (!isApplication) {
      EXPECT_TRUE(shown.endsWith(QStringLiteral("xxx End")));
    }
  }
  EXPECT_EQ(cut, 2);
  // What the open menu shows over each item.
  const auto toolTipOver = [this](const QString& title) {
    QToolTip::hideText();
    QAction* entry = item(title);
    if (!entry) return QStringLiteral("(no such item)");
    const QPoint at = menu()->actionGeometry(entry).center();
    QHelpEvent event(QEvent::ToolTip, at, menu()->mapToGlobal(at));
    QApplication::sendEvent(menu(), &event);
    return QToolTip::isVisible() ? QToolTip::text() : QString();
  };
  EXPECT_EQ(toolTipOver(item(QStringLiteral("Short"))->text()), QString());
  for (QAction* entry : menu()->actions()) {
    if (entry->toolTip() == longName) {
      EXPECT_EQ(toolTipOver(entry->text()), longName);
    }
  }
}

// The groups' submenus and the items they made go half a second after the menu closes; a
// state removed from a group stays out of it while the group lives.
TEST_F(StatusItemMenu, GroupsAndTheirItemsGoWithTheMenusItems) {
  launchWith(2);
  addApplicationStates(60);
  const int menusBefore = menuWidgets();
  open(StatusItemActivation::Context);
  QPointer<QAction> group = item(allStatesSection().front());
  ASSERT_TRUE(group);
  QPointer<QMenu> submenu = group->menu();
  QList<QAction*> entries = groupItems(group);
  ASSERT_FALSE(entries.isEmpty());
  QPointer<QAction> kept = entries.back();
  const auto removed = StatusItemController::representedWindowState(entries.front());
  desk().simKeyboard().holdModifiers(kOption | kShift);
  entries.front()->trigger();
  desk().simKeyboard().holdModifiers(0);
  settle();
  EXPECT_FALSE(sim.model().holdsWindowState(removed));
  EXPECT_EQ(groupItems(group).size(), entries.size() - 1);
  close();
  EXPECT_TRUE(kept);
  desk().simClock().advance(std::chrono::milliseconds(500));
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(group);
  EXPECT_FALSE(submenu);
  EXPECT_FALSE(kept);
  EXPECT_EQ(menuWidgets(), menusBefore);
}

TEST_F(StatusItemMenu, TheSmallActionsOpenTheirPages) {
  launchWith(2);
  item(QStringLiteral("FAQ"))->trigger();
  item(QStringLiteral("Check for updates…"))->trigger();
  item(QStringLiteral("Send feedback…"))->trigger();
  EXPECT_EQ(desk().simWorkspace().openedUrls(),
            (QList<QUrl>{QUrl(QStringLiteral(PANEWARD_PRODUCT_URL "#faq")),
                         QUrl(QStringLiteral(PANEWARD_RELEASES_URL)),
                         QUrl(QStringLiteral(PANEWARD_FEEDBACK_URL))}));
  // The FAQ and the update check are usage events, as the delegate's own actions send them.
  EXPECT_EQ(usage(), (QStringList{"OpenFAQ", "CheckForUpdates"}));
}

}  // namespace
