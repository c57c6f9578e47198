#include <gtest/gtest.h>

#include <QAction>

#include "ControllerDesktop.h"
#include "app/AppDelegate.h"
#include "app/ShortcutMenu.h"
#include "core/Model.h"
#include "core/StoreWriter.h"
#include "core/WindowState.h"
#include "shortcuts/CarbonEventManager.h"
#include "shortcuts/CarbonKeyEvent.h"

namespace {

using platform::sim::SimWindows;

// Key codes name keys, not characters; 18 is the key that the menu item below shows as Key_1.
constexpr std::uint64_t kKey1 = 18;
constexpr std::uint64_t kKeyE = 14;

class StatusItemControllerHotKeys : public ::testing::Test, protected ControllerDesktop {
 protected:
  void SetUp() override {
    // Displays, windows and the application in front have to be there before launch(), which
    // starts tracking whatever is in front.
    desk().simDisplays().attach(1, Rect(0, 0, 1440, 900));
    desk().simDisplays().attach(2, Rect(1440, 0, 1920, 1080));
    editorWindow = ax().addWindow(kEditorPid, Rect(100, 100, 800, 600));
    writerWindow = ax().addWindow(kWriterPid, Rect(200, 150, 640, 480));
    ax().activate(kEditorPid, false);
    sim.launch();
  }

  // A custom state with a shortcut, in the store (not saved).
  std::shared_ptr<WindowState> addState(const QString& name, const QString& bundleId,
                                        std::uint64_t keyCode, std::uint64_t flags) {
    auto state = WindowState::windowStateIsDefault(false, bundleId.isEmpty());
    state->setWindowStateName(name);
    if (!bundleId.isEmpty()) state->setAppBundleId(bundleId);
    state->setOriginalWindowRect(Rect(10, 40, 500, 400));
    state->setOriginalQuartzDisplayBounds(Rect(0, 0, 1440, 900));
    state->setKeyEvent(CarbonKeyEvent::carbonEventWithKeyCode(keyCode, flags));
    EXPECT_TRUE(sim.model().addWindowState(state));
    return state;
  }
  std::shared_ptr<CarbonKeyEvent> registered(std::uint64_t keyCode, std::uint64_t flags) {
    const auto& table = sim.carbonEventManager().keyEvents().byCombination;
    const auto it = table.find(CarbonEventManager::keyForKeyCode(keyCode, flags));
    return it == table.end() ? nullptr : it->second;
  }
  std::shared_ptr<WindowState> fullScreen() { return sim.model().defaultWindowStates()->front(); }
  void setMoveShortcut(std::uint64_t keyCode, std::uint64_t flags) {
    ASSERT_TRUE(sim.model().preferences().setMoveToNextWindowShortcut(keyCode, flags));
  }
  void press(std::uint32_t keyCode, std::uint32_t hotKeyModifiers) {
    desk().simKeyGrabs().press(keyCode, hotKeyModifiers);
    settle();
  }

  SimWindows::WindowId editorWindow = 0;
  SimWindows::WindowId writerWindow = 0;
};

TEST_F(StatusItemControllerHotKeys, ApplicationStatesWinOverGlobalsOverDefaults) {
  ASSERT_EQ(fullScreen()->windowStateName(), QStringLiteral("Full Screen"));
  // Three states now want Option-1: this one, the Editor's below and the default "Full Screen".
  const auto global = addState(QStringLiteral("Global"), {}, kKey1, kOption);
  const auto editor =
      addState(QStringLiteral("Editor's"), QStringLiteral("org.example.Editor"), kKey1, kOption);
  controller().addEventHandlers();
  EXPECT_EQ(registered(kKey1, kOption), editor->keyEvent());
  // Another application in front: its own list is empty, the global state wins.
  activate(kWriterPid);
  EXPECT_EQ(registered(kKey1, kOption), global->keyEvent());
  // Without the global state the default state's hot key is back.
  controller().removeWindowState(global);
  EXPECT_EQ(registered(kKey1, kOption), fullScreen()->keyEvent());
  activate(kEditorPid);
  EXPECT_EQ(registered(kKey1, kOption), editor->keyEvent());
}

TEST_F(StatusItemControllerHotKeys, TheLaterOfTwoGlobalStatesGetsTheHotKey) {
  addState(QStringLiteral("First"), {}, kKeyE, kOption);
  const auto second = addState(QStringLiteral("Second"), {}, kKeyE, kOption);
  controller().addEventHandlers();
  EXPECT_EQ(registered(kKeyE, kOption), second->keyEvent());
  // The registered event also points back at the state it belongs to.
  EXPECT_EQ(second->keyEvent()->target(), second);
}

TEST_F(StatusItemControllerHotKeys, APressAppliesItsStateToTheFocusedWindow) {
  press(21, platform::kHotKeyOption);  // Option-4, "Centered Small"
  // Centred at 65% of the 1440 × 900 display.
  EXPECT_EQ(ax().window(editorWindow)->frame, Rect(252, 157.5, 936, 585));
  EXPECT_EQ(usage(), QStringList{"ApplyWindowState"});
  // The usage event names the shortcut by its glyphs, whatever text the user is shown.
  ASSERT_EQ(usageAttributes().size(), 1);
  EXPECT_EQ(usageAttributes().front().value(QStringLiteral("KeyboardShortcut")),
            QString(QChar(0x2325)) + "4");
}

// The store changed outside a popover flow (the default states restored from the settings
// window or the menu): the new states' hot keys are installed without the menu opening.
TEST_F(StatusItemControllerHotKeys, RestoredDefaultStatesTakeTheirHotKeysAtOnce) {
  const auto before = fullScreen();
  sim.appDelegate().restoreWindowStates();
  settle();
  ASSERT_NE(fullScreen(), before);
  EXPECT_EQ(registered(kKey1, kOption), fullScreen()->keyEvent());
  press(21, platform::kHotKeyOption);  // Option-4, "Centered Small"
  EXPECT_EQ(ax().window(editorWindow)->frame, Rect(252, 157.5, 936, 585));
}

// The move shortcut recorded or removed elsewhere than in the settings window is grabbed or
// released, and the menu item follows.
TEST_F(StatusItemControllerHotKeys, TheMoveShortcutFollowsItsPreference) {
  QAction item;
  controller().setMoveToNextDisplayItem(&item);
  Preferences& preferences = sim.model().preferences();
  ASSERT_TRUE(preferences.setMoveToNextWindowShortcut(kKeyE, kOption));
  settle();
  EXPECT_TRUE(registered(kKeyE, kOption));
  EXPECT_EQ(item.shortcut(), QKeySequence(Qt::AltModifier | Qt::Key_E));
  ASSERT_TRUE(preferences.setMoveToNextWindowShortcut(std::nullopt, 0));
  settle();
  EXPECT_FALSE(registered(kKeyE, kOption));
  EXPECT_TRUE(item.shortcut().isEmpty());
}

TEST_F(StatusItemControllerHotKeys, TheMoveShortcutTakesTheHotKeyAndShowsOnTheMenuItem) {
  QAction item;
  controller().setMoveToNextDisplayItem(&item);
  setMoveShortcut(kKey1, kOption);  // the same as "Full Screen"
  controller().addEventHandlers();
  EXPECT_EQ(item.shortcut(), QKeySequence(Qt::AltModifier | Qt::Key_1));
  const auto move = registered(kKey1, kOption);
  ASSERT_TRUE(move);
  // A separate event holds the combination, so the move shortcut outranks the default state with
  // the same keys.
  EXPECT_NE(move, fullScreen()->keyEvent());
  press(18, platform::kHotKeyOption);
  // One event in the list also shows that "Full Screen" was not applied by the same press.
  EXPECT_EQ(usage(), QStringList{"MoveToNextDisplay"});
  // The second display begins at x = 1440; where on it the window lands is left open.
  EXPECT_GE(ax().window(editorWindow)->frame.x(), 1440);
}

TEST_F(StatusItemControllerHotKeys, NoMoveShortcutClearsTheMenuItemAndRegistersNone) {
  QAction item;
  // Starts with a shortcut, so that an empty one afterwards proves it was cleared and not just
  // left unset.
  item.setShortcut(QKeySequence(Qt::AltModifier | Qt::Key_9));
  controller().setMoveToNextDisplayItem(&item);
  controller().addEventHandlers();
  EXPECT_TRUE(item.shortcut().isEmpty());
  // The four default states and nothing else.
  EXPECT_EQ(sim.carbonEventManager().allKeyEvents().size(), 4u);
}

// A default shortcut another program held when the application started works once the
// program lets go and the status menu opens.
TEST_F(StatusItemControllerHotKeys, AHotKeyHeldAtStartIsTakenWhenTheMenuOpens) {
  desk().simKeyGrabs().holdByOtherApplication(20, platform::kHotKeyOption);  // Option-3
  sim.restart();
  ASSERT_FALSE(desk().simKeyGrabs().isGrabbed(20, platform::kHotKeyOption));
  desk().simKeyGrabs().holdByOtherApplication(20, platform::kHotKeyOption, false);
  controller().menuNeedsUpdate();
  press(20, platform::kHotKeyOption);
  // "Centered Medium": centred at 80% of the 1440 × 900 display.
  EXPECT_EQ(ax().window(editorWindow)->frame, Rect(144, 90, 1152, 720));
}

TEST_F(StatusItemControllerHotKeys, RemovingAStateDropsItsHotKeyAtOnce) {
  const auto state = addState(QStringLiteral("Global"), {}, kKeyE, kOption);
  controller().addEventHandlers();
  ASSERT_TRUE(desk().simKeyGrabs().isGrabbed(kKeyE, platform::kHotKeyOption));
  controller().removeWindowState(state);
  EXPECT_FALSE(desk().simKeyGrabs().isGrabbed(kKeyE, platform::kHotKeyOption));
  EXPECT_FALSE(sim.model().holdsWindowState(state));
  EXPECT_EQ(usage(), QStringList{"RemoveWindowState"});
}

TEST_F(StatusItemControllerHotKeys, AddingAStateRegistersNothingAndWritesNothing) {
  sim.model().flush();
  const QString path = Model::storeFilePath();
  const QByteArray before = [&path] {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }();
  auto state = WindowState::windowStateIsDefault(false, true);
  state->setWindowStateName(QStringLiteral("New"));
  state->setKeyEvent(CarbonKeyEvent::carbonEventWithKeyCode(kKeyE, kOption));
  controller().addWindowState(state);
  EXPECT_TRUE(sim.model().holdsWindowState(state));
  EXPECT_FALSE(desk().simKeyGrabs().isGrabbed(kKeyE, platform::kHotKeyOption));
  sim.model().flush();
  QFile after(path);
  ASSERT_TRUE(after.open(QIODevice::ReadOnly));
  EXPECT_EQ(after.readAll(), before);
}

TEST_F(StatusItemControllerHotKeys, InstallAndUninstallOfOneState) {
  const auto state = addState(QStringLiteral("Global"), {}, kKeyE, kOption);
  CarbonEventManager& registry = sim.carbonEventManager();
  int pressed = 0;
  state->installKeyEvent(registry, [&](const std::shared_ptr<WindowState>& s) {
    EXPECT_EQ(s, state);
    ++pressed;
  });
  EXPECT_EQ(registered(kKeyE, kOption), state->keyEvent());
  state->onKeyEvent(nullptr);
  EXPECT_EQ(pressed, 1);
  state->uninstallKeyEvent(registry);
  EXPECT_EQ(registered(kKeyE, kOption), nullptr);
  // Without a shortcut both do nothing.
  auto bare = WindowState::windowStateIsDefault(false, true);
  bare->installKeyEvent(registry, {});
  bare->uninstallKeyEvent(registry);
  EXPECT_EQ(sim.carbonEventManager().allKeyEvents().size(), 4u);
}

// Another program's store file brings its shortcuts with it, without a restart; while a
// popover is open they all stay out, as the popover wants.
TEST_F(StatusItemControllerHotKeys, AStoreFileAnotherProgramChangedBringsItsShortcuts) {
  Model& model = sim.model();
  model.flush();
  const auto replaceWith = [&](std::uint64_t keyCode) {
    auto state = WindowState::windowStateIsDefault(false, true);
    state->setWindowStateName(QStringLiteral("Theirs"));
    state->setKeyEvent(CarbonKeyEvent::carbonEventWithKeyCode(keyCode, kOption));
    const WindowStateDictionary theirs{
        {Model::kDefaults, Model::makeDefaultWindowStates()},
        {Model::kGlobals, std::make_shared<WindowStateList>(WindowStateList{state})}};
    ASSERT_TRUE(StoreWriter::writeFile(Model::storeFilePath(),
                                       StoreWriter::fileContents(Model::archiveSnapshot(theirs))));
    model.checkStoreFile();
    model.flush();
    // The hot keys follow a store change once it is done, on the next turn.
    settle();
  };
  const auto defaultEvent = fullScreen()->keyEvent();
  replaceWith(kKeyE);
  ASSERT_TRUE(registered(kKeyE, kOption));
  EXPECT_EQ(registered(kKeyE, kOption), model.globalWindowStates()->front()->keyEvent());
  // The defaults did not change: the same states keep their shortcuts.
  EXPECT_EQ(registered(kKey1, kOption), defaultEvent);

  controller().saveWindowPosition();
  ASSERT_TRUE(controller().isSavePopoverShown());
  replaceWith(kKeyE + 1);
  EXPECT_FALSE(registered(kKeyE + 1, kOption));
  EXPECT_FALSE(registered(kKey1, kOption));
}

}  // namespace

namespace {

// A shortcut another program holds never fires: the user is told once for each new set of
// such shortcuts, and the menu shows it as unavailable, with the reason.
TEST_F(StatusItemControllerHotKeys, ShortcutsAnotherProgramHoldsAreToldOnceAndShownUnavailable) {
  constexpr std::uint64_t kLeft = 123, kControlOption = 0xC0000;
  desk().simKeyGrabs().holdByOtherApplication(static_cast<std::uint32_t>(kLeft), 0x1800);
  addState(QStringLiteral("Left Half"), {}, kLeft, kControlOption);
  settle();
  // Told after a moment and a second try, which may find it free.
  EXPECT_TRUE(desk().simNotifications().messages().isEmpty());
  desk().simClock().advance(std::chrono::seconds(3));
  const QStringList told{
      QStringLiteral("Paneward: Ctrl+Alt+Left (Left Half) is used by another program")};
  EXPECT_EQ(desk().simNotifications().messages(), told);
  controller().addEventHandlers();
  desk().simClock().advance(std::chrono::seconds(3));
  EXPECT_EQ(desk().simNotifications().messages(), told);

  controller().menuNeedsUpdate();
  QAction* item = nullptr;
  for (QAction* action : controller().statusItemMenu()->actions()) {
    if (action->text() == QStringLiteral("Left Half")) item = action;
  }
  ASSERT_TRUE(item);
  EXPECT_EQ(ShortcutMenu::shortcutText(item), QStringLiteral("Ctrl+Alt+Left (unavailable)"));
  EXPECT_TRUE(item->toolTip().endsWith(QStringLiteral("Ctrl+Alt+Left is used by another program")))
      << item->toolTip().toStdString();
  controller().menuDidClose();

  // Free again, then taken along with another: the new set is told.
  desk().simKeyGrabs().holdByOtherApplication(static_cast<std::uint32_t>(kLeft), 0x1800, false);
  controller().addEventHandlers();
  desk().simKeyGrabs().setKeyMissing(kKeyE);
  addState(QStringLiteral("Editor"), {}, kKeyE, kControlOption);
  settle();
  desk().simClock().advance(std::chrono::seconds(3));
  EXPECT_EQ(desk().simNotifications().messages().size(), 2);
  EXPECT_EQ(desk().simNotifications().messages().back(),
            QStringLiteral("Paneward: Ctrl+Alt+E (Editor) has no key on this keyboard"));
}

}  // namespace

namespace {

// A shortcut refused at first but free a moment later (a Paneward that just quit held it) is
// grabbed at the second try, and nothing is told.
TEST_F(StatusItemControllerHotKeys, AShortcutFreedAMomentLaterIsGrabbedAndNotTold) {
  desk().simKeyGrabs().holdByOtherApplication(123, 0x1800);
  addState(QStringLiteral("Left Half"), {}, 123, 0xC0000);
  settle();
  desk().simKeyGrabs().holdByOtherApplication(123, 0x1800, false);
  desk().simClock().advance(std::chrono::seconds(3));
  EXPECT_TRUE(desk().simNotifications().messages().isEmpty());
  EXPECT_TRUE(desk().simKeyGrabs().isGrabbed(123, 0x1800));
}

}  // namespace
