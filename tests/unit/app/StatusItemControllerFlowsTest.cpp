/*
 * Drives saving, editing and deleting a window state from the popovers' own controls, then checks
 * the result in the model, in the store file and among the key grabs of the simulated desktop. The
 * fixture sets up two displays and two application windows, launches the application, and notes
 * how many hot keys it then holds. The tests open a popover through the controller, send clicks
 * and keys to its widgets, and call settle() where queued work must finish before the checks.
 * Opening a popover takes the hot key count to zero and closing it brings the keys back, so many
 * checks compare against the count noted at launch. The store file is read back separately from
 * the model because the two can differ, as after Escape in the edit popover.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "ControllerDesktop.h"
#include "core/Model.h"
#include "core/WindowState.h"
#include "shortcuts/CarbonKeyEvent.h"
#include "shortcuts/QMShortcutRecorder.h"
#include "ui/EditShortcutViewController.h"
#include "ui/Popover.h"
#include "ui/SaveShortcutViewController.h"

// The save and edit flows of the status item's controller, driven through the popovers'
// own controls on the simulated desktop.
namespace {

using platform::sim::SimWindows;

constexpr std::uint64_t kKeyE = 14;
constexpr std::uint64_t kKeyJ = 38;
constexpr std::uint64_t kKeyK = 40;
// Shortcuts are built with these kModifier values, while the grabs on the desktop are looked up
// and pressed with the platform::kHotKey values. The two are not interchangeable in a call.
constexpr std::uint64_t kControl = platform::kModifierControl;
constexpr std::uint64_t kShift = platform::kModifierShift;
// Has to equal the identifier the simulated desktop gives the process kEditorPid, since it is
// compared with what a capture reads from that process and used to look up its states.
const QString kEditorId = QStringLiteral("org.example.Editor");
// Spans x 100 to 900 and y 100 to 700, wholly inside kLeftDisplay, so a capture of this window
// carries that display's bounds.
const Rect kEditorFrame(100, 100, 800, 600);
const Rect kLeftDisplay(0, 0, 1440, 900);

class StatusItemControllerFlows : public ::testing::Test, protected ControllerDesktop {
 protected:
  // Displays, windows and the active application are in place before launch, so the noted count is
  // that of an application started with the Editor in front. It must be above zero: otherwise a
  // later check for zero hot keys would pass without the popover having released any.
  void SetUp() override {
    desk().simDisplays().attach(1, kLeftDisplay);
    desk().simDisplays().attach(2, Rect(1440, 0, 1920, 1080));
    editorWindow = ax().addWindow(kEditorPid, kEditorFrame);
    writerWindow = ax().addWindow(kWriterPid, Rect(1600, 150, 640, 480));
    ax().activate(kEditorPid, false);
    sim.launch();
    hotKeysAtStart = desk().simKeyGrabs().grabs().size();
    ASSERT_GT(hotKeysAtStart, 0u);
  }

  SaveShortcutViewController& save() { return *controller().saveShortcutController(); }
  EditShortcutViewController& edit() { return *controller().editShortcutController(); }
  Popover& savePopover() { return *controller().savePopover(); }
  Popover& editPopover() { return *controller().editPopover(); }
  // Counts the grabs held on the simulated desktop rather than entries in the application's own
  // registry, so it shows what a key press would really reach.
  std::size_t hotKeys() { return desk().simKeyGrabs().grabs().size(); }

  // Keys go to the popover's window as the window system delivers them.
  static void key(Popover& popover, Qt::Key k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    // Qt creates windowHandle() only with the native window, so the popover must have been shown
    // first. The key goes on to whichever control has the focus, which is why tests set the focus
    // before Return or Escape.
    QTest::keyClick(popover.windowHandle(), k, mods);
  }
  // Records a shortcut as a user would: a click on the recorder, 40 pixels left of its centre,
  // then the key combination sent to the popover's window. The focus has to be moved away
  // afterwards if the next key is meant for another control.
  static void record(QMShortcutRecorder* recorder, Popover& popover, Qt::Key k,
                     Qt::KeyboardModifiers mods) {
    QTest::mouseClick(recorder, Qt::LeftButton, Qt::NoModifier,
                      recorder->rect().center() - QPoint(40, 0));
    key(popover, k, mods);
  }

  // A saved custom state of the Editor with a shortcut, written to the file.
  std::shared_ptr<WindowState> savedEditorState() {
    // Neither a default nor a global state, so it is filed under the application identifier set
    // below.
    auto state = WindowState::windowStateIsDefault(false, false);
    state->setWindowStateName(QStringLiteral("Editor left"));
    state->setAppBundleId(kEditorId);
    state->setAppName(QStringLiteral("Editor"));
    state->setOriginalWindowRect(Rect(0, 0, 720, 900));
    state->setOriginalQuartzDisplayBounds(kLeftDisplay);
    state->setKeyEvent(CarbonKeyEvent::carbonEventWithKeyCode(kKeyE, kControl));
    EXPECT_TRUE(sim.model().addWindowState(state));
    sim.model().save();
    sim.model().flush();
    // Adding the state to the model grabs nothing at once; this call installs its hot key. From
    // here the desktop holds one grab more than hotKeysAtStart.
    controller().addEventHandlers();
    return state;
  }
  // The Editor's states as the store file holds them: name and key code (-1 for none).
  std::vector<std::pair<QString, std::int64_t>> editorStatesOnDisk() {
    // A pending write must reach the file before it is read.
    sim.model().flush();
    QString error;
    const auto lists = Model::readStoreFile(Model::storeFilePath(false), &error);
    // An EXPECT, because googletest's ASSERT macros return without a value and cannot be used in a
    // function that returns one. The next check then handles the failed read.
    EXPECT_TRUE(lists) << error.toStdString();
    std::vector<std::pair<QString, std::int64_t>> result;
    // No list for the Editor gives an empty result, the same as an empty list, so a caller
    // checking for deletion need not tell them apart.
    if (!lists || !lists->value(kEditorId)) return result;
    for (const auto& state : *lists->value(kEditorId)) {
      result.emplace_back(state->windowStateName(),
                          state->keyEvent() ? std::int64_t(state->keyEvent()->keyCode()) : -1);
    }
    return result;
  }

  SimWindows::WindowId editorWindow = 0;
  SimWindows::WindowId writerWindow = 0;
  std::size_t hotKeysAtStart = 0;
};

TEST_F(StatusItemControllerFlows, SavingCapturesTheWindowAndTheHotKeysComeBackWithTheNewOne) {
  controller().saveWindowPosition();
  ASSERT_TRUE(savePopover().isShown());
  EXPECT_EQ(savePopover().focusWidget(), save().windowStateName());
  // The application's picture, which the manager shows for the window, not a generic one.
  EXPECT_FALSE(savePopover().windowIcon().isNull());
  EXPECT_EQ(hotKeys(), 0u);
  EXPECT_EQ(save().forAppOnly()->text(), QStringLiteral("Only active for Editor"));
  ASSERT_TRUE(save().windowState());
  EXPECT_EQ(save().windowState()->appBundleId(), kEditorId);
  EXPECT_EQ(save().windowState()->appName(), QStringLiteral("Editor"));
  EXPECT_EQ(save().windowState()->originalWindowRect(), kEditorFrame);
  EXPECT_EQ(save().windowState()->originalQuartzDisplayBounds(), kLeftDisplay);
  // A registered shortcut does nothing while the popover shows.
  desk().simKeyGrabs().press(18, platform::kHotKeyOption);
  settle();
  EXPECT_EQ(ax().window(editorWindow)->frame, kEditorFrame);

  QTest::keyClicks(save().windowStateName(), QStringLiteral("Editor wide"));
  record(save().shortcutRecorder(), savePopover(), Qt::Key_K, Qt::ControlModifier);
  // Return goes to the focused control, so the focus leaves the recorder first; the key is meant
  // to confirm the popover, not to be recorded.
  save().windowStateName()->setFocus();
  key(savePopover(), Qt::Key_Return);
  settle();
  EXPECT_FALSE(savePopover().isShown());
  const auto list = sim.model().windowStatesForAppBundleId(kEditorId);
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ(
      editorStatesOnDisk(),
      (std::vector<std::pair<QString, std::int64_t>>{{QStringLiteral("Editor wide"), kKeyK}}));
  // The hot keys from launch are back, plus the one for the state just saved.
  EXPECT_EQ(hotKeys(), hotKeysAtStart + 1);
  EXPECT_TRUE(desk().simKeyGrabs().isGrabbed(kKeyK, platform::kHotKeyControl));
  // Hidden, and the window that was in front has the focus again.
  EXPECT_EQ(desk().simIdentity().hides(), 1);
  EXPECT_EQ(desk().simWorkspace().windowActivations(), 1);
  EXPECT_EQ(ax().focusedWindow(kEditorPid), editorWindow);
  EXPECT_EQ(desk().simWorkspace().frontmostApplication()->processIdentifier, kEditorPid);
  EXPECT_EQ(usage().count(QStringLiteral("SaveWindowState")), 1);
  // The new shortcut puts the window back where it was saved.
  ax().moveWindow(editorWindow, Point{400, 300});
  settle();
  desk().simKeyGrabs().press(kKeyK, platform::kHotKeyControl);
  settle();
  EXPECT_EQ(ax().window(editorWindow)->frame, kEditorFrame);
}

// A window left on an unplugged display is captured with the bounds of the nearest one,
// so that the state maps from real proportions.
TEST_F(StatusItemControllerFlows, AWindowOnNoDisplayIsCapturedWithTheNearestDisplaysBounds) {
  ax().moveWindow(editorWindow, Point{1600, 100});
  settle();
  // The window spans x 1600 to 2400 while the remaining display ends at 1440, so they do not
  // overlap. Detaching leaves the window where it is, and the capture keeps its real position.
  desk().simDisplays().detach(2);
  controller().saveWindowPosition();
  ASSERT_TRUE(save().windowState());
  EXPECT_EQ(save().windowState()->originalWindowRect(), Rect(1600, 100, 800, 600));
  EXPECT_EQ(save().windowState()->originalQuartzDisplayBounds(), kLeftDisplay);
}

struct Unsaveable {
  // Becomes the end of the test's name, so it must be unique and hold only letters, digits or
  // underscores.
  const char* name;
  bool noWindow;  // otherwise a window that cannot be moved
};

// Adds WithParamInterface rather than TestWithParam, since the fixture already derives from
// ::testing::Test and a second such base would be ambiguous.
class StatusItemControllerUnsaveable : public StatusItemControllerFlows,
                                       public ::testing::WithParamInterface<Unsaveable> {};

TEST_P(StatusItemControllerUnsaveable, BeepsAndLeavesTheHotKeys) {
  if (GetParam().noWindow) {
    activate(kEmptyPid);
  } else {
    ax().setPositionSettable(editorWindow, false);
  }
  // Counted after the case is set up, because a change of the active application can itself change
  // the hot keys. The comparison then covers saveWindowPosition() alone.
  const std::size_t before = hotKeys();
  controller().saveWindowPosition();
  EXPECT_EQ(desk().simSounds().beeps(), 1);
  EXPECT_FALSE(savePopover().isShown());
  EXPECT_EQ(hotKeys(), before);
  EXPECT_GT(before, 0u);
}

// The last argument names the cases, for example
// Windows/StatusItemControllerUnsaveable.BeepsAndLeavesTheHotKeys/NotMovable instead of a bare
// index.
INSTANTIATE_TEST_SUITE_P(Windows, StatusItemControllerUnsaveable,
                         ::testing::Values(Unsaveable{"NoFocusedWindow", true},
                                           Unsaveable{"NotMovable", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(StatusItemControllerFlows, TheOpenSavePopoverFollowsTheWindowInFrontButNotItself) {
  controller().saveWindowPosition();
  QTest::keyClicks(save().windowStateName(), QStringLiteral("Wide"));
  record(save().shortcutRecorder(), savePopover(), Qt::Key_K, Qt::ControlModifier);
  ax().moveWindow(editorWindow, Point{300, 200});
  settle();
  ASSERT_TRUE(save().windowState());
  EXPECT_EQ(save().windowState()->originalWindowRect(), Rect(300, 200, 800, 600));
  // The recorder still shows the shortcut, and the fresh capture carries it.
  ASSERT_TRUE(save().windowState()->keyEvent());
  EXPECT_EQ(save().windowState()->keyEvent()->keyCode(), kKeyK);

  // The Writer's window starts at x 1600, 160 into the second display, so the display bounds must
  // change along with the rectangle. Switching applications normally installs hot keys for the new
  // one; with the popover open the count has to stay at zero, and the typed name has to survive.
  activate(kWriterPid);
  EXPECT_EQ(save().forAppOnly()->text(), QStringLiteral("Only active for Writer"));
  EXPECT_EQ(save().windowState()->appBundleId(), QStringLiteral("org.example.Writer"));
  EXPECT_EQ(save().windowState()->originalWindowRect(), Rect(1600, 150, 640, 480));
  EXPECT_EQ(save().windowState()->originalQuartzDisplayBounds(), Rect(1440, 0, 1920, 1080));
  EXPECT_EQ(hotKeys(), 0u);
  EXPECT_EQ(save().windowStateName()->text(), QStringLiteral("Wide"));

  // This application's own activation (its popover taking the keyboard) changes nothing.
  activate(kOwnPid);
  EXPECT_EQ(controller().currentApplication()->processIdentifier, kWriterPid);
  EXPECT_EQ(save().windowState()->appBundleId(), QStringLiteral("org.example.Writer"));
  EXPECT_EQ(hotKeys(), 0u);
}

TEST_F(StatusItemControllerFlows, EscapeBringsTheHotKeysBackButWritesNothing) {
  controller().saveWindowPosition();
  ASSERT_EQ(hotKeys(), 0u);
  key(savePopover(), Qt::Key_Escape);
  settle();
  EXPECT_FALSE(savePopover().isShown());
  EXPECT_EQ(hotKeys(), hotKeysAtStart);
  // An application without saved states has no list at all, so a null result shows that nothing
  // was added.
  EXPECT_FALSE(sim.model().windowStatesForAppBundleId(kEditorId));

  const auto state = savedEditorState();
  controller().editWindowState(state);
  ASSERT_TRUE(editPopover().isShown());
  EXPECT_EQ(hotKeys(), 0u);
  record(edit().shortcutRecorder(), editPopover(), Qt::Key_J, Qt::ControlModifier);
  edit().windowStateName()->setFocus();
  key(editPopover(), Qt::Key_Escape);
  settle();
  EXPECT_FALSE(editPopover().isShown());
  // The recorded shortcut is the state's in memory and answers now; the file has the old one.
  EXPECT_TRUE(desk().simKeyGrabs().isGrabbed(kKeyJ, platform::kHotKeyControl));
  EXPECT_FALSE(desk().simKeyGrabs().isGrabbed(kKeyE, platform::kHotKeyControl));
  EXPECT_EQ(
      editorStatesOnDisk(),
      (std::vector<std::pair<QString, std::int64_t>>{{QStringLiteral("Editor left"), kKeyE}}));
  // One for each popover closed in this test, the save popover and then the edit popover;
  // cancelling also returns the focus to the window in front.
  EXPECT_EQ(desk().simIdentity().hides(), 2);
  EXPECT_EQ(desk().simWorkspace().windowActivations(), 2);
}

TEST_F(StatusItemControllerFlows, EditingReCapturesRenamesAndSaves) {
  const auto state = savedEditorState();
  ax().moveWindow(editorWindow, Point{200, 50});
  settle();
  controller().editWindowState(state);
  ASSERT_TRUE(editPopover().isShown());
  EXPECT_EQ(editPopover().focusWidget(), edit().windowStateName());
  EXPECT_EQ(edit().windowStateName()->text(), QStringLiteral("Editor left"));
  // The window's current place is held by the popover as a proposal, apart from the state's own
  // rectangle, until the update button is clicked and the edit saved.
  EXPECT_EQ(edit().newOriginalWindowRect(), Rect(200, 50, 800, 600));
  EXPECT_EQ(edit().newQuartzDisplayBounds(), kLeftDisplay);
  QTest::mouseClick(edit().updateWindowState(), Qt::LeftButton);
  // Replaces the old name; typed keys would be added to the text already there.
  edit().windowStateName()->setText(QStringLiteral("Editor top"));
  QTest::mouseClick(edit().saveButton(), Qt::LeftButton);
  settle();
  EXPECT_FALSE(editPopover().isShown());
  EXPECT_EQ(state->originalWindowRect(), Rect(200, 50, 800, 600));
  EXPECT_EQ(editorStatesOnDisk(),
            (std::vector<std::pair<QString, std::int64_t>>{{QStringLiteral("Editor top"), kKeyE}}));
  EXPECT_TRUE(desk().simKeyGrabs().isGrabbed(kKeyE, platform::kHotKeyControl));
  EXPECT_EQ(usage(), (QStringList{"EditWindowState", "SaveEditsToWindowState"}));
}

TEST_F(StatusItemControllerFlows, ShiftDeleteDropsTheStateAndItsHotKey) {
  const auto state = savedEditorState();
  ASSERT_TRUE(desk().simKeyGrabs().isGrabbed(kKeyE, platform::kHotKeyControl));
  controller().editWindowState(state);
  // Shift is held on the simulated keyboard because the click itself carries no modifiers. It is
  // let go right after, so that nothing later sees it held.
  desk().simKeyboard().holdModifiers(kShift);
  QTest::mouseClick(edit().deleteButton(), Qt::LeftButton);
  desk().simKeyboard().holdModifiers(0);
  settle();
  EXPECT_FALSE(editPopover().isShown());
  EXPECT_FALSE(sim.model().holdsWindowState(state));
  EXPECT_FALSE(desk().simKeyGrabs().isGrabbed(kKeyE, platform::kHotKeyControl));
  EXPECT_EQ(hotKeys(), hotKeysAtStart);
  // savedEditorState() had written the state to the file, so an empty result shows that the
  // deletion was written too.
  EXPECT_TRUE(editorStatesOnDisk().empty());
  EXPECT_EQ(usage(), (QStringList{"EditWindowState", "RemoveWindowState"}));
}

TEST_F(StatusItemControllerFlows, AnApplicationWithoutIdentifierSavesOnlyForAll) {
  constexpr std::int32_t kAnonymousPid = 500;
  ax().addApplication(kAnonymousPid, QString(), QStringLiteral("Anonymous"));
  ax().addWindow(kAnonymousPid, Rect(50, 60, 400, 300));
  activate(kAnonymousPid);
  controller().saveWindowPosition();
  QTest::keyClicks(save().windowStateName(), QStringLiteral("Small"));
  // With no identifier to file the state under, saving for this application alone is refused with
  // a beep. The popover stays open with its text and the hot keys stay released, so the user can
  // choose all applications and save again.
  key(savePopover(), Qt::Key_Return);
  EXPECT_EQ(desk().simSounds().beeps(), 1);
  EXPECT_TRUE(savePopover().isShown());
  EXPECT_EQ(hotKeys(), 0u);
  QTest::mouseClick(save().forAllApplications(), Qt::LeftButton);
  QTest::mouseClick(save().saveButton(), Qt::LeftButton);
  EXPECT_FALSE(savePopover().isShown());
  const auto globals = sim.model().globalWindowStates();
  ASSERT_TRUE(globals);
  ASSERT_EQ(globals->size(), 1u);
  EXPECT_EQ(globals->front()->windowStateName(), QStringLiteral("Small"));
  EXPECT_EQ(globals->front()->originalWindowRect(), Rect(50, 60, 400, 300));
}

}  // namespace
