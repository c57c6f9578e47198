/*
 * Launches the application on a simulated desktop and works its settings window as a user would,
 * then looks for the effects where they land: stored preferences, hot-key grabs, the login agent,
 * notifications, the log and usage events. SetUp() puts the displays and an editor window in place
 * before the launch. open() goes through the application delegate and sets the settings and window
 * pointers that the click and key helpers depend on, so it comes before them in every test. It
 * also reports ShowSettings, which is why later checks of usage skip the first entry.
 */
#include "ui/Settings.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QTest>

#include "app/AppDelegate.h"
#include "app/ControllerDesktop.h"
#include "core/Model.h"
#include "core/Preferences.h"
#include "core/WindowState.h"
#include "shortcuts/QMShortcutRecorder.h"
#include "system/LaunchAgentStartupItem.h"

// The settings window of the launched application, driven through its widgets.
namespace {

constexpr std::uint16_t kKeyN = 45;
// The same two modifiers in two encodings. The recorder and the preferences use the first, the
// hot-key grabs the second, so a lookup with the wrong one would ask about another combination.
constexpr std::uint64_t kControlOption = platform::kModifierControl | platform::kModifierOption;
constexpr std::uint32_t kHotKeyControlOption = platform::kHotKeyControl | platform::kHotKeyOption;

class SettingsWindow : public ::testing::Test, protected ControllerDesktop {
 protected:
  void SetUp() override {
    desk().simDisplays().attach(1, Rect(0, 0, 1440, 900));
    // The second display begins where the first ends, so a window with x of 1440 or more has moved
    // across.
    desk().simDisplays().attach(2, Rect(1440, 0, 1920, 1080));
    editorWindow = ax().addWindow(kEditorPid, Rect(100, 100, 800, 600));
    ax().activate(kEditorPid, false);
    // Launched last, so the application finds the displays and the active editor window already
    // there.
    sim.launch();
  }

  // Opens the window as the menu's "Settings…" does; it is active and in front.
  void open() {
    sim.appDelegate().settings();
    // Read again on each opening, because a restart in between leaves the earlier pointers stale.
    settings = sim.appDelegate().settingsController();
    ASSERT_TRUE(settings);
    window = settings->window();
    // Key events are meant for the active window, so the test does not go on until it is active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
  }

  template <typename T>
  T* control(const char* name) {
    // Looks up a child by its object name. A missing one is reported with that name and comes back
    // as null.
    T* found = window->findChild<T*>(QLatin1String(name));
    EXPECT_TRUE(found) << name;
    return found;
  }
  static void click(QWidget* widget) {
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
  }
  // Keys as the window system delivers them to the active window.
  void press(Qt::Key key, Qt::KeyboardModifiers held = Qt::NoModifier) {
    // Sends the press without a release, so a modifier stays down for the keys that follow. key()
    // below sends both.
    QTest::simulateEvent(window->windowHandle(), true, key, held, QString(), false);
  }
  void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(window->windowHandle(), key, modifiers);
  }

  // Reads through a new Preferences object, not the model's, so it shows what was really stored. A
  // key that is not there gives an invalid QVariant.
  static QVariant stored(const char* key) { return Preferences().value(QLatin1String(key)); }
  Rect editorFrame() { return ax().window(editorWindow)->frame; }

  platform::sim::SimWindows::WindowId editorWindow{};
  Settings* settings = nullptr;
  QWidget* window = nullptr;
};

TEST_F(SettingsWindow, OpeningTwiceShowsTheSameWindowInFront) {
  open();
  QWidget* first = window;
  EXPECT_TRUE(first->isVisible());
  EXPECT_EQ(QApplication::activeWindow(), first);
  EXPECT_EQ(first->windowTitle(), "Paneward Settings");
  // Closing hides the window but does not destroy it, so the next opening must bring back this
  // same widget.
  first->close();
  EXPECT_FALSE(first->isVisible());
  open();
  EXPECT_EQ(sim.appDelegate().settingsController(), settings);
  EXPECT_EQ(window, first);
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(QApplication::activeWindow(), first);
  EXPECT_EQ(usage(), (QStringList{"ShowSettings", "ShowSettings"}));
  // Each opening also asks the workspace to bring this application to the front.
  EXPECT_EQ(desk().simWorkspace().launched(), QStringList(2, desk().simIdentity().bundlePath()));
}

TEST_F(SettingsWindow, TheControlsShowWhatIsStoredWhenTheWindowLoads) {
  for (const bool stored : {false, true}) {
    if (stored) {
      // The window of the first pass has already loaded its controls. After a restart the values
      // are stored before a new window is opened, so this pass tests loading and not the live
      // update.
      sim.restart();
      controller().launchAgentStartupItem()->install();
      sim.model().preferences().setMoveToNextWindowShortcut(kKeyN, kControlOption);
      sim.model().setAllowsMoveWindow(true);
    }
    open();
    SCOPED_TRACE(stored ? "stored" : "nothing stored");
    EXPECT_EQ(settings->startupItem()->isChecked(), stored);
    EXPECT_EQ(settings->allowMoveWindow()->isChecked(), stored);
    QMShortcutRecorder* recorder = settings->shortcutRecorder();
    // -1 with flags of 0 is how the recorder shows that nothing is stored.
    EXPECT_EQ(recorder->keyCode(), stored ? kKeyN : -1);
    EXPECT_EQ(recorder->modifierFlags(), stored ? kControlOption : 0u);
    EXPECT_TRUE(recorder->requiresModifierFlags());
    EXPECT_EQ(recorder->delegate(), settings);
  }
}

// Preferences changed while the window is open, not through it, show in its controls.
TEST_F(SettingsWindow, APreferenceChangedElsewhereShowsInTheOpenWindow) {
  open();
  QMShortcutRecorder* recorder = settings->shortcutRecorder();
  ASSERT_TRUE(sim.model().setAllowsMoveWindow(true));
  ASSERT_TRUE(sim.model().preferences().setMoveToNextWindowShortcut(kKeyN, kControlOption));
  // Lets the change notices reach the window before its controls are read.
  settle();
  EXPECT_TRUE(settings->allowMoveWindow()->isChecked());
  EXPECT_EQ(recorder->keyCode(), kKeyN);
  EXPECT_EQ(recorder->modifierFlags(), kControlOption);
  ASSERT_TRUE(sim.model().setAllowsMoveWindow(false));
  // An empty key code removes the shortcut instead of storing another, and the recorder must go
  // back to -1.
  ASSERT_TRUE(sim.model().preferences().setMoveToNextWindowShortcut(std::nullopt, 0));
  settle();
  EXPECT_FALSE(settings->allowMoveWindow()->isChecked());
  EXPECT_EQ(recorder->keyCode(), -1);
}

TEST_F(SettingsWindow, TheVersionLineIsTheShortVersionThenTheBuildNumber) {
  desk().simIdentity().setVersion("1.4", "27");
  open();
  EXPECT_EQ(settings->versionField()->text(), "Version: 1.4.27");
}

// The event goes before the change: the reporter sees the agent as it was.
TEST_F(SettingsWindow, StartAtLoginInstallsAndRemovesTheAgentAfterItsEvent) {
  // Notes the agent's state at the moment of each report, which turns the order of event and
  // change into text: "InstallStartupItem not installed" can only come from a report sent before
  // the install.
  struct StateAtReport : UsageReporter {
    std::shared_ptr<LaunchAgentStartupItem> agent;
    QStringList seen;
    void report(const QString& name, const QVariantMap&) noexcept override {
      seen << name + (agent->isInstalled() ? " installed" : " not installed");
    }
  };
  open();
  auto reporter = std::make_shared<StateAtReport>();
  // The agent has to be set before the first report, which reads it. The reporter is swapped in
  // after open(), so ShowSettings is not among the events it sees.
  reporter->agent = controller().launchAgentStartupItem();
  Tracking::setReporter(reporter);
  QCheckBox* box = settings->startupItem();
  click(box);
  EXPECT_TRUE(box->isChecked());
  EXPECT_TRUE(reporter->agent->isInstalled());
  click(box);
  EXPECT_FALSE(box->isChecked());
  EXPECT_FALSE(reporter->agent->isInstalled());
  EXPECT_EQ(reporter->seen,
            (QStringList{"InstallStartupItem not installed", "RemoveStartupItem installed"}));
}

// Both switch the same login agent: each shows the other's change when it next shows.
TEST_F(SettingsWindow, TheWindowAndTheStatusMenuShowEachOthersStartAtLogin) {
  open();
  click(settings->startupItem());
  ASSERT_TRUE(controller().launchAgentStartupItem()->isInstalled());
  QMenu* menu = desk().simStatusItem().menu();
  // Opening the menu is what brings its item up to date with the click made in the window.
  ASSERT_TRUE(desk().simStatusItem().click(platform::StatusItemActivation::Trigger));
  settle();
  EXPECT_TRUE(menu->isVisible());
  EXPECT_TRUE(controller().startupItem()->isChecked());
  // The item is checked, so triggering it removes the agent.
  controller().startupItem()->trigger();
  menu->hide();
  EXPECT_FALSE(controller().launchAgentStartupItem()->isInstalled());
  // The window reads the agent again when it is shown, so it is closed and reopened before its box
  // is checked.
  window->close();
  open();
  EXPECT_FALSE(settings->startupItem()->isChecked());
}

TEST_F(SettingsWindow, ARecordedShortcutIsStoredAndMovesAtOnceAndClearingRemovesIt) {
  open();
  QMShortcutRecorder* recorder = settings->shortcutRecorder();
  click(recorder);
  ASSERT_TRUE(recorder->isRecording());
  // The modifiers go down one after the other and stay held, as on a real keyboard. The recording
  // ends only with N, the first key that is not a modifier.
  press(Qt::Key_Control);
  press(Qt::Key_Alt, Qt::ControlModifier);
  key(Qt::Key_N, Qt::ControlModifier | Qt::AltModifier);
  EXPECT_FALSE(recorder->isRecording());
  EXPECT_EQ(stored(MoveToNextWindowKeyEventKeyCode), kKeyN);
  EXPECT_EQ(stored(MoveToNextWindowKeyEventKeyModifiers).toULongLong(), kControlOption);
  // The new shortcut must be in force at once: the grab is taken and the menu item shows the same
  // keys without a restart.
  ASSERT_TRUE(desk().simKeyGrabs().isGrabbed(kKeyN, kHotKeyControlOption));
  EXPECT_EQ(controller().moveToNextDisplayItem()->shortcut(),
            QKeySequence(Qt::ControlModifier | Qt::AltModifier | Qt::Key_N));

  desk().simKeyGrabs().press(kKeyN, kHotKeyControlOption);
  settle();
  EXPECT_GE(editorFrame().x(), 1440) << "not moved to the second display";

  // Delete in the focused recorder clears the shortcut: both keys and the hot key go.
  key(Qt::Key_Backspace);
  EXPECT_EQ(recorder->keyCode(), -1);
  EXPECT_FALSE(stored(MoveToNextWindowKeyEventKeyCode).isValid());
  EXPECT_FALSE(stored(MoveToNextWindowKeyEventKeyModifiers).isValid());
  EXPECT_FALSE(desk().simKeyGrabs().isGrabbed(kKeyN, kHotKeyControlOption));
  // The editor is already on the second display, so its frame is kept here. The same keys pressed
  // after the grab is gone must leave it where it is.
  const Rect moved = editorFrame();
  desk().simKeyGrabs().press(kKeyN, kHotKeyControlOption);
  settle();
  EXPECT_EQ(editorFrame(), moved);
}

TEST_F(SettingsWindow, AKeyWithoutModifiersIsNotRecorded) {
  open();
  click(settings->shortcutRecorder());
  key(Qt::Key_N);
  // This recorder requires modifiers, so a bare N ends the recording with one beep and stores
  // nothing.
  EXPECT_FALSE(settings->shortcutRecorder()->isRecording());
  EXPECT_FALSE(stored(MoveToNextWindowKeyEventKeyCode).isValid());
  EXPECT_EQ(desk().simSounds().beeps(), 1);
}

TEST_F(SettingsWindow, AllowMoveWindowStoresItsStateAndReportsItAsText) {
  open();
  click(settings->allowMoveWindow());
  EXPECT_TRUE(sim.model().allowWindowStateShortcutsToMoveWindowNextDisplay());
  click(settings->allowMoveWindow());
  EXPECT_FALSE(sim.model().allowWindowStateShortcutsToMoveWindowNextDisplay());
  EXPECT_EQ(usage().mid(1),
            (QStringList{"AllowShortcutToMoveDisplays", "AllowShortcutToMoveDisplays"}));
  // The state is sent as the text "1" or "0", taken after the click: the first click turns the box
  // on and reports "1".
  EXPECT_EQ(usageAttributes().mid(1), (QList<QVariantMap>{{{"State", "1"}}, {{"State", "0"}}}));
}

// Preferences that cannot be written (a file where their folder should be, which stops
// root too): each change is told, and the controls go back to what is stored.
TEST_F(SettingsWindow, AFailedWriteIsToldAndTheControlsShowWhatIsStored) {
  open();
  const QString folder = QFileInfo(Preferences::path()).path();
  ASSERT_TRUE(QDir(folder).removeRecursively());
  // Only the parent is made again, because opening a file does not create the folders above it. An
  // empty file then takes the folder's name, so the preferences can neither use nor create that
  // folder.
  ASSERT_TRUE(QDir().mkpath(QFileInfo(folder).path()));
  QFile blocker(folder);
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();

  QCheckBox* box = settings->allowMoveWindow();
  click(box);
  // The click would have checked the box; the failed save must set it back to the stored value.
  EXPECT_FALSE(box->isChecked());
  EXPECT_FALSE(sim.model().allowWindowStateShortcutsToMoveWindowNextDisplay());
  // The same text must turn up in three places: as the last save error, in the notification behind
  // the application's name, and in the log as an error.
  const QString error = sim.model().preferences().lastSaveError();
  EXPECT_TRUE(error.startsWith("The preferences could not be saved to " + Preferences::path()))
      << error.toStdString();
  EXPECT_EQ(desk().simNotifications().messages(), QStringList{"Paneward: " + error});
  EXPECT_TRUE(desk().simLog().lines(platform::LogLevel::Error).contains(error));

  QMShortcutRecorder* recorder = settings->shortcutRecorder();
  click(recorder);
  press(Qt::Key_Control);
  press(Qt::Key_Alt, Qt::ControlModifier);
  key(Qt::Key_N, Qt::ControlModifier | Qt::AltModifier);
  settle();
  EXPECT_EQ(recorder->keyCode(), -1);
  // A shortcut that could not be stored must not work either, so no hot key is grabbed for it.
  EXPECT_FALSE(desk().simKeyGrabs().isGrabbed(kKeyN, kHotKeyControlOption));
  EXPECT_EQ(desk().simNotifications().messages().size(), 2);

  // Writable again: the next click is stored.
  ASSERT_TRUE(QFile::remove(folder));
  // The test does not make the folder again, so this save has to create it. Success also empties
  // the last error, and the count of two messages shows that nothing more is told.
  click(box);
  EXPECT_TRUE(box->isChecked());
  EXPECT_TRUE(sim.model().allowWindowStateShortcutsToMoveWindowNextDisplay());
  EXPECT_TRUE(sim.model().preferences().lastSaveError().isEmpty());
  EXPECT_EQ(desk().simNotifications().messages().size(), 2);
}

TEST_F(SettingsWindow, TheButtonRestoresTheDefaultStatesAndKeepsTheOthers) {
  // A state of the user's own, which the restore must leave alone.
  auto own = WindowState::windowStateIsDefault(false, true);
  own->setWindowStateName("Mine");
  ASSERT_TRUE(sim.model().addWindowState(own));
  // Gives the restore something to undo: the default that was renamed has to come back under its
  // original name.
  sim.model().setWindowStateName(sim.model().defaultWindowStates()->front(), "Renamed");
  open();
  click(control<QPushButton>("restoreDefaultWindowStatesButton"));
  QStringList names;
  for (const auto& state : *sim.model().defaultWindowStates()) names << state->windowStateName();
  // Sorted because the test is about which names are there, not their order.
  names.sort();
  EXPECT_EQ(names,
            (QStringList{"Centered Large", "Centered Medium", "Centered Small", "Full Screen"}));
  ASSERT_TRUE(sim.model().globalWindowStates());
  // The one state here is the one added above: the defaults are kept in their own list, and
  // restoring them puts no copies among the others.
  EXPECT_EQ(sim.model().globalWindowStates()->size(), 1u);
  EXPECT_EQ(usage().last(), "RestoreDefaultWindowStates");
}

TEST_F(SettingsWindow, TheLinksOpenTheirPagesAfterTheirEvents) {
  open();
  // Both lists below follow the order of these clicks. The FAQ and website links share one address
  // and differ only in the fragment.
  for (const char* link : {"feedbackLink", "faqLink", "websiteLink"}) click(control<QLabel>(link));
  EXPECT_EQ(usage().mid(1),
            (QStringList{"PreferencesFeedback", "PreferencesFAQ", "PreferencesWebsite"}));
  EXPECT_EQ(desk().simWorkspace().openedUrls(),
            (QList<QUrl>{QUrl(PANEWARD_FEEDBACK_URL), QUrl(PANEWARD_PRODUCT_URL "#faq"),
                         QUrl(PANEWARD_PRODUCT_URL)}));
}

// Pictures of the window at 1x and 2x for a person to look at; every control has at least
// the room it asks for, inside the window.
TEST_F(SettingsWindow, WritesPicturesAndNothingIsClipped) {
  // Installed, given a version and, below, a shortcut, so that the controls are measured and
  // pictured with content.
  controller().launchAgentStartupItem()->install();
  desk().simIdentity().setVersion(PANEWARD_VERSION, "57");
  open();
  settings->shortcutRecorder()->setKeyCode(kKeyN, kControlOption);
  for (QWidget* child : window->findChildren<QWidget*>()) {
    // Hidden children are passed over, since they take up no room in the layout.
    if (!child->isVisible()) continue;
    // The recorder is held only to its minimum size; the other widgets must get their full size
    // hint.
    const QSize wanted =
        qobject_cast<QMShortcutRecorder*>(child) ? child->minimumSize() : child->sizeHint();
    EXPECT_GE(child->width(), wanted.width()) << child->objectName().toStdString();
    EXPECT_GE(child->height(), wanted.height()) << child->objectName().toStdString();
    // A child's position is relative to its parent, so it is mapped to the window before the
    // comparison.
    EXPECT_TRUE(window->rect().contains(QRect(child->mapTo(window, QPoint()), child->size())))
        << child->objectName().toStdString();
  }
  const QString dir = QStringLiteral(PANEWARD_ARTEFACTS);
  ASSERT_TRUE(QDir().mkpath(dir));
  for (const int scale : {1, 2}) {
    // Twice the pixels with a ratio of 2 keeps the layout the same and draws it in finer detail,
    // so the two pictures differ in sharpness and not in arrangement.
    QImage picture(window->size() * scale, QImage::Format_ARGB32_Premultiplied);
    picture.setDevicePixelRatio(scale);
    picture.fill(window->palette().color(QPalette::Window));
    window->render(&picture);
    const QString path = QStringLiteral("%1/settings-%2x.png").arg(dir).arg(scale);
    EXPECT_TRUE(picture.save(path)) << path.toStdString();
  }
}

}  // namespace
