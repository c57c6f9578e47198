/*
 * Drives the save popover through simulated typing, clicks and key presses, and checks what
 * reaches the captured window state, the recorded flow calls, the usage events and the beeps.
 * Tests call begin() first: it resets the form, hands over an application name, an icon and the
 * fixture's state, and shows the popover. A recorded shortcut goes on the state at once, while the
 * typed name reaches it only through a save, which calls add and, if the store accepts,
 * finishSaving. The fixture and the controller share one state object, so results are read
 * straight from it, even after the controller has let go of it.
 */
#include "ui/SaveShortcutViewController.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>

#include "PopoverFixture.h"
#include "core/WindowState.h"
#include "core/WindowStateNameRule.h"
#include "shortcuts/CarbonKeyEvent.h"
#include "shortcuts/QMShortcutRecorder.h"
#include "ui/ImageView.h"

namespace {

// Each modifier is one bit, so a combination is their OR: Control with Option is 0x40000 | 0x80000
// = 0xC0000.
constexpr std::uint64_t kShift = 0x20000;
constexpr std::uint64_t kControl = 0x40000;
constexpr std::uint64_t kOption = 0x80000;
// The recorder reports these codes, not Qt::Key values: a press of Qt::Key_K is expected to come
// back as 40.
constexpr std::uint16_t kKeyK = 40;
constexpr std::uint16_t kKeyF5 = 96;

// Every call makes a new object, so a test can tell by comparing pointers which capture was shown
// or saved. The display is 1440 × 900 at the origin, and the thumbnail test's numbers are worked
// out from that.
std::shared_ptr<WindowState> capture(const Rect& frame = Rect(100, 100, 800, 600)) {
  auto state = std::make_shared<WindowState>();
  state->setAppBundleId(QStringLiteral("org.example.Mail"));
  state->setAppName(QStringLiteral("Mail"));
  state->setOriginalWindowRect(frame);
  state->setOriginalQuartzDisplayBounds(Rect(0, 0, 1440, 900));
  return state;
}

class SaveShortcutViewControllerTest : public PopoverFixture<SaveShortcutViewController> {
 protected:
  // The start of a save flow, as the status item's controller makes it.
  void begin() {
    // The reset has to come before setWindowState(), which puts the shortcut shown in the recorder
    // on the state it is given. The other way round, a shortcut left from the previous flow would
    // land on the new capture.
    controller->reset();
    controller->setApplicationName(QStringLiteral("Mail"));
    // Larger than the popover shows it, so the 16 × 16 size checked later proves that the
    // controller scales the icon.
    QImage icon(64, 64, QImage::Format_ARGB32);
    icon.fill(QColor(0x30, 0x80, 0xd0));
    controller->setApplicationImage(icon);
    controller->setWindowState(state);
    show();
  }

  // GoogleTest builds a new fixture object for each test, so names and shortcuts put on this state
  // do not carry over to the next one. A test that saves more than once has to replace it itself.
  std::shared_ptr<WindowState> state = capture();
};

TEST_F(SaveShortcutViewControllerTest, ReturnSavesTheTypedNameForTheCapturedApplication) {
  begin();
  type(QStringLiteral("Mail wide"));
  key(Qt::Key_Return);
  EXPECT_EQ(flows->calls, (QStringList{"add", "finishSaving"}));
  ASSERT_EQ(flows->added.size(), 1u);
  // Compares pointers: the store must get the captured object itself, not a copy.
  EXPECT_EQ(flows->added.front(), state);
  EXPECT_EQ(state->windowStateName(), QStringLiteral("Mail wide"));
  // With no scope clicked the form stands at its default, the application alone, so the saved
  // state is not global.
  EXPECT_FALSE(state->isGlobal());
  EXPECT_FALSE(state->prefersDisplay());
  EXPECT_FALSE(state->keyEvent());
  EXPECT_EQ(usage->names, QStringList{"SaveWindowState"});
  EXPECT_EQ(usage->attributes.front(), state->attributesForTracking());
  // A finished save leaves the controller without a state. The checks above still work because the
  // fixture holds its own reference.
  EXPECT_FALSE(controller->windowState());
  EXPECT_EQ(beeps(), 0);
}

TEST_F(SaveShortcutViewControllerTest, SaveIsOffWhileTheNameIsBlankAndSaysWhy) {
  // Empty, white space, and characters that show nothing (a direction override, which the
  // field drops, and a zero-width space).
  for (const QString& name : {QString(), QStringLiteral("   "), QStringLiteral(" \t "),
                              QStringLiteral("\u202E"), QStringLiteral("\u200B ")}) {
    SCOPED_TRACE(name.toStdString());
    begin();
    // A valid name first turns Save on, so finding it off after setText() shows that the blank
    // name did it and not the state the form began in.
    type(QStringLiteral("x"));
    EXPECT_TRUE(controller->saveButton()->isEnabled());
    controller->windowStateName()->setText(name);
    EXPECT_FALSE(controller->saveButton()->isEnabled());
    EXPECT_EQ(controller->saveButton()->toolTip(), SaveShortcutViewController::kNameNeeded);
    // Neither Return nor a click on the disabled button may get as far as the store. The direct
    // call to save() below goes round the button and so tests the check inside save() itself.
    key(Qt::Key_Return);
    QTest::mouseClick(controller->saveButton(), Qt::LeftButton);
    EXPECT_TRUE(flows->calls.isEmpty());
    // Reached some other way, Save still refuses, with a beep.
    const int before = beeps();
    controller->save();
    EXPECT_EQ(beeps(), before + 1);
    EXPECT_TRUE(flows->calls.isEmpty());
    EXPECT_TRUE(popover->isShown());
    // A refused save keeps the capture, so the user can still type a name and save the same state.
    EXPECT_EQ(controller->windowState(), state);
  }
  // A flow begins with the name empty: Save is off until one is typed.
  begin();
  EXPECT_FALSE(controller->saveButton()->isEnabled());
  type(QStringLiteral("A"));
  EXPECT_TRUE(controller->saveButton()->isEnabled());
  EXPECT_TRUE(controller->saveButton()->toolTip().isEmpty());
}

// What the field keeps of a pasted name is what Save stores: the hidden characters go, a
// right-to-left name stays, and a name longer than the limit is cut between characters.
TEST_F(SaveShortcutViewControllerTest, TheFieldKeepsANameToTheNameRule) {
  // What goes into the field, and what must be both shown there and stored.
  struct Case {
    QString pasted;
    QString saved;
  };
  // Seven letters of two UTF-8 bytes each and a space: 15 bytes in 8 characters. It is well within
  // the limit and must come through unchanged.
  const QString hebrew = QStringLiteral("\u05D7\u05DC\u05D5\u05DF \u05E8\u05D7\u05D1");
  // The a's fill kMaxBytes - 1 bytes and é needs two, which would end at kMaxBytes + 1. The b
  // alone would still fit, but the expected result leaves it out too: the name is cut at the first
  // character that does not fit, and nothing after it is pulled forward.
  const QString tooLong = QString(WindowStateNameRule::kMaxBytes - 1, QLatin1Char('a')) +
                          QStringLiteral("\u00E9b");  // the é would end past the limit
  for (const Case& c : {
           Case{QStringLiteral("\u202Eevil\u202C"), QStringLiteral("evil")},
           Case{QStringLiteral("Left\nhalf\x01"), QStringLiteral("Left half")},
           Case{hebrew, hebrew},
           Case{tooLong, QString(WindowStateNameRule::kMaxBytes - 1, QLatin1Char('a'))},
       }) {
    begin();
    controller->windowStateName()->setFocus();
    // insert() adds at the cursor, so the comparison with the whole text relies on begin() having
    // emptied the field.
    controller->windowStateName()->insert(c.pasted);
    EXPECT_EQ(controller->windowStateName()->text(), c.saved);
    key(Qt::Key_Return);
    ASSERT_EQ(flows->added.size(), 1u);
    EXPECT_EQ(flows->added.back()->windowStateName(), c.saved);
    // The limit counts UTF-8 bytes, not characters, hence the conversion before measuring.
    EXPECT_LE(flows->added.back()->windowStateName().toUtf8().size(),
              WindowStateNameRule::kMaxBytes);
    // Each pass expects exactly one added state, so the records are emptied. The state is replaced
    // as well, because the one just saved already carries this pass's name.
    flows->added.clear();
    flows->calls.clear();
    state = capture();
  }
}

// Spaces count as nothing when deciding whether a name is blank, but a name with visible text
// keeps its outer spaces: nothing is trimmed on the way to the state.
TEST_F(SaveShortcutViewControllerTest, SpacesAroundTheNameStayOnAStateForAllApplications) {
  begin();
  type(QStringLiteral("  Left half  "));
  QTest::mouseClick(controller->forAllApplications(), Qt::LeftButton);
  QTest::mouseClick(controller->prefersDisplay(), Qt::LeftButton);
  // The two scope buttons exclude each other, so choosing all applications must have switched this
  // one off.
  EXPECT_FALSE(controller->forAppOnly()->isChecked());
  QTest::mouseClick(controller->saveButton(), Qt::LeftButton);
  EXPECT_EQ(flows->calls, (QStringList{"add", "finishSaving"}));
  EXPECT_EQ(state->windowStateName(), QStringLiteral("  Left half  "));
  EXPECT_TRUE(state->isGlobal());
  EXPECT_TRUE(state->prefersDisplay());
}

TEST_F(SaveShortcutViewControllerTest, TheRecordedShortcutGoesOnTheStateAndClearingTakesItOff) {
  begin();
  type(QStringLiteral("Mail"));
  // The key event is checked before any save: the recorder's change goes to the state at once.
  record(Qt::Key_K, Qt::ControlModifier | Qt::AltModifier);
  ASSERT_TRUE(state->keyEvent());
  EXPECT_EQ(state->keyEvent()->keyCode(), kKeyK);
  EXPECT_EQ(state->keyEvent()->modifierFlags(), kControl | kOption);
  // Delete on the focused recorder clears it.
  key(Qt::Key_Backspace);
  EXPECT_FALSE(state->keyEvent());
  // -1 is the recorder's value for no shortcut; the state shows the same thing as a null key
  // event.
  EXPECT_EQ(controller->shortcutRecorder()->keyCode(), -1);
  key(Qt::Key_Tab, Qt::ShiftModifier);  // back to the name field
  key(Qt::Key_Return);
  EXPECT_EQ(flows->calls, (QStringList{"add", "finishSaving"}));
  // Saving must not bring the cleared shortcut back.
  EXPECT_FALSE(state->keyEvent());
}

TEST_F(SaveShortcutViewControllerTest, AKeyWithoutModifiersIsAShortcut) {
  begin();
  record(Qt::Key_F5, Qt::NoModifier);
  ASSERT_TRUE(state->keyEvent());
  EXPECT_EQ(state->keyEvent()->keyCode(), kKeyF5);
  // The event exists with flags of 0, which differs from having no shortcut, where keyEvent()
  // itself is null.
  EXPECT_EQ(state->keyEvent()->modifierFlags(), 0u);
  EXPECT_EQ(beeps(), 0);
}

TEST_F(SaveShortcutViewControllerTest, EscapeClosesThePopoverWithoutSavingAnything) {
  begin();
  type(QStringLiteral("Mail wide"));
  // Makes sure that Escape goes in through the text field, so the test covers a key pressed while
  // the user is typing.
  ASSERT_TRUE(controller->windowStateName()->hasFocus());
  key(Qt::Key_Escape);
  EXPECT_FALSE(popover->isShown());
  // Escape ends in dismiss and reports no usage, unlike Cancel, which calls finishSaving and
  // reports an event.
  EXPECT_EQ(flows->calls, QStringList{"dismiss"});
  EXPECT_TRUE(usage->names.isEmpty());
  EXPECT_TRUE(state->windowStateName().isEmpty());
}

TEST_F(SaveShortcutViewControllerTest, EscapeDuringARecordingBelongsToTheRecorder) {
  begin();
  // Gives the recorder a shortcut to fall back to; without one, a recording that was given up
  // would look the same as one that was cleared.
  record(Qt::Key_K, Qt::ControlModifier);
  QTest::mouseClick(controller->shortcutRecorder(), Qt::LeftButton, Qt::NoModifier,
                    controller->shortcutRecorder()->rect().center() - QPoint(40, 0));
  ASSERT_TRUE(controller->shortcutRecorder()->isRecording());
  key(Qt::Key_Escape);
  // The recording snaps back to the shortcut shown before; the popover stays.
  EXPECT_FALSE(controller->shortcutRecorder()->isRecording());
  EXPECT_EQ(controller->shortcutRecorder()->keyCode(), kKeyK);
  EXPECT_TRUE(popover->isShown());
  EXPECT_TRUE(flows->calls.isEmpty());
  // The next Escape, with nothing to take it, closes the popover.
  key(Qt::Key_Escape);
  EXPECT_FALSE(popover->isShown());
  EXPECT_EQ(flows->calls, QStringList{"dismiss"});
}

TEST_F(SaveShortcutViewControllerTest, KeysForOtherWindowsPass) {
  begin();
  // A second top-level window of the same process: Escape sent there must not close the popover.
  QWidget other;
  other.show();
  QTest::keyClick(&other, Qt::Key_Escape);
  EXPECT_TRUE(popover->isShown());
  EXPECT_TRUE(flows->calls.isEmpty());
}

TEST_F(SaveShortcutViewControllerTest, AStateTheStoreRefusesBeepsAndThePopoverStays) {
  // Makes add() turn the state down. The call is still recorded, but finishSaving does not follow
  // and no usage event is sent, so the flow stays open with its state for another try.
  flows->storeAccepts = false;
  begin();
  type(QStringLiteral("Nameless"));
  key(Qt::Key_Return);
  EXPECT_EQ(flows->calls, QStringList{"add"});
  EXPECT_EQ(beeps(), 1);
  EXPECT_TRUE(popover->isShown());
  EXPECT_EQ(controller->windowState(), state);
  EXPECT_TRUE(usage->names.isEmpty());
}

TEST_F(SaveShortcutViewControllerTest, CancelEndsTheFlowAndDropsTheState) {
  begin();
  // Checked at the start because the null image expected at the end would prove nothing if no
  // thumbnail had ever been set.
  ASSERT_FALSE(controller->windowStateImage()->image().isNull());
  type(QStringLiteral("Mail wide"));
  QTest::mouseClick(controller->cancelButton(), Qt::LeftButton);
  EXPECT_EQ(flows->calls, QStringList{"finishSaving"});
  EXPECT_TRUE(flows->added.empty());
  EXPECT_FALSE(controller->windowState());
  EXPECT_EQ(usage->names, QStringList{"CancelSaveWindowState"});
  EXPECT_EQ(usage->attributes.front(), QVariantMap());
  EXPECT_TRUE(controller->windowStateImage()->image().isNull());
}

TEST_F(SaveShortcutViewControllerTest, ThePopoverShowsTheIconAndTheThumbnailOfTheCapture) {
  begin();
  EXPECT_EQ(controller->imageView()->image().size(), QSizeF(16, 16));
  // The state's own thumbnail: 28 points wide, 18 high for a 1440 × 900 display.
  EXPECT_EQ(controller->windowStateImage()->image().cacheKey(),
            state->windowStateImage().cacheKey());
  EXPECT_EQ(controller->windowStateImage()->image().size(), QSizeF(28, 18));
  // A new capture must replace the thumbnail. Copies of a picture that share their data have the
  // same cacheKey(), so these checks ask for the state's own picture, not merely one that looks
  // alike.
  const auto moved = capture(Rect(0, 0, 700, 900));
  controller->setWindowState(moved);
  EXPECT_EQ(controller->windowStateImage()->image().cacheKey(),
            moved->windowStateImage().cacheKey());
  // Drawn when the view paints, at the surface's pixel ratio. The window box ends at
  // 1 + 700 × 26 / 1440 = 13.64 points: at 2x the device pixel 26 (13 to 13.5 points) is
  // wholly inside it, where a 1x picture blown up would have blurred it.
  ImageView view;
  // A separate view rendered into an image with a ratio of 2 gives the same pixels whatever the
  // ratio of the screen the tests run on.
  view.setImage(moved->windowStateImage());
  view.resize(view.sizeHint());
  QImage twice(view.size() * 2, QImage::Format_ARGB32_Premultiplied);
  twice.setDevicePixelRatio(2);
  twice.fill(Qt::transparent);
  view.render(&twice);
  const QColor box(0xc3, 0xcf, 0xd6);
  // The box ends at 13.64 × 2 = 27.28 device pixels. Pixel 26 is covered whole and has the pure
  // box colour; pixel 27 is covered only by about a quarter, so its colour is mixed; pixel 40, at
  // 20 points, is past the box and white.
  EXPECT_EQ(twice.pixelColor(26, 20), box);
  EXPECT_NE(twice.pixelColor(27, 20), box);
  EXPECT_EQ(twice.pixelColor(40, 20), QColor(Qt::white));
}

TEST_F(SaveShortcutViewControllerTest, AFreshCaptureKeepsTheFormAndTheRecordedShortcut) {
  begin();
  type(QStringLiteral("Mail wide"));
  record(Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
  const auto moved = capture(Rect(300, 200, 640, 480));
  // Swaps the capture while the form is filled in. The controller has to put the shortcut it is
  // showing on the new state, since the recording went to the old one.
  controller->setWindowState(moved);
  EXPECT_EQ(controller->windowState(), moved);
  ASSERT_TRUE(moved->keyEvent());
  EXPECT_EQ(moved->keyEvent()->keyCode(), kKeyK);
  EXPECT_EQ(moved->keyEvent()->modifierFlags(), kControl | kShift);
  EXPECT_EQ(controller->windowStateName()->text(), QStringLiteral("Mail wide"));
  QTest::mouseClick(controller->saveButton(), Qt::LeftButton);
  ASSERT_EQ(flows->added.size(), 1u);
  // The save takes the second capture with its own frame; the name typed before the swap needs no
  // retyping.
  EXPECT_EQ(flows->added.front(), moved);
  EXPECT_EQ(moved->originalWindowRect(), Rect(300, 200, 640, 480));
}

TEST_F(SaveShortcutViewControllerTest, ResetClearsTheFormForTheNextFlow) {
  begin();
  type(QStringLiteral("Mail wide"));
  QTest::mouseClick(controller->forAllApplications(), Qt::LeftButton);
  QTest::mouseClick(controller->prefersDisplay(), Qt::LeftButton);
  record(Qt::Key_K, Qt::ControlModifier);
  controller->reset();
  EXPECT_TRUE(controller->windowStateName()->text().isEmpty());
  EXPECT_TRUE(controller->forAppOnly()->isChecked());
  EXPECT_FALSE(controller->forAllApplications()->isChecked());
  EXPECT_FALSE(controller->prefersDisplay()->isChecked());
  EXPECT_EQ(controller->shortcutRecorder()->keyCode(), -1);
  // The state stays until the next capture replaces it.
  EXPECT_EQ(controller->windowState(), state);
  // The counterpart of the test above: with the recorder cleared by reset(), the new capture must
  // come out without a shortcut.
  controller->setWindowState(capture());
  EXPECT_FALSE(controller->windowState()->keyEvent());
}

TEST_F(SaveShortcutViewControllerTest, TheScopeNamesTheApplicationAndItsTooltipsFollowTheClicks) {
  begin();
  EXPECT_EQ(controller->forAppOnly()->text(), QStringLiteral("Only active for Mail"));
  EXPECT_EQ(controller->forAppOnly()->toolTip(),
            QStringLiteral("The keyboard shortcut will only be active while Mail is active."));
  EXPECT_EQ(controller->forAllApplications()->toolTip(),
            QStringLiteral("The keyboard shortcut will be active for all applications."));
  // A name with an ampersand shows it, not a mnemonic.
  controller->setApplicationName(QStringLiteral("Tom & Jerry"));
  EXPECT_EQ(controller->forAppOnly()->text(), QStringLiteral("Only active for Tom && Jerry"));
  EXPECT_EQ(controller->appName(), QStringLiteral("Tom & Jerry"));

  // Emptied by hand, so the moment the delayed update writes the text again can be seen.
  controller->forAppOnly()->setToolTip(QString());
  QTest::mouseClick(controller->forAllApplications(), Qt::LeftButton);
  EXPECT_TRUE(controller->isTooltipUpdatePending());
  EXPECT_TRUE(controller->forAppOnly()->toolTip().isEmpty());
  // The simulated clock moves only when told to, so 199 ms and then 1 ms pin the delay at exactly
  // 200 ms without real waiting.
  desktop.simClock().advance(std::chrono::milliseconds(199));
  EXPECT_TRUE(controller->forAppOnly()->toolTip().isEmpty());
  desktop.simClock().advance(std::chrono::milliseconds(1));
  EXPECT_FALSE(controller->isTooltipUpdatePending());
  EXPECT_EQ(
      controller->forAppOnly()->toolTip(),
      QStringLiteral("The keyboard shortcut will only be active while Tom & Jerry is active."));
}

// A long application name is elided in the scope's title (the tooltip keeps it whole), so
// the popover, its Save button included, stays on the screen's usable area.
TEST_F(SaveShortcutViewControllerTest, ALongApplicationNameElidesAndThePopoverStaysOnTheScreen) {
  const QString longName = QStringLiteral("Extraordinarily ") + QString(300, QLatin1Char('W'));
  begin();
  // Hidden so that the long name is already in place when the popover is next positioned, this
  // time near the screen's edge.
  popover->hide();
  controller->setApplicationName(longName);
  type(QStringLiteral("Mail wide"));
  QScreen* screen = QGuiApplication::primaryScreen();
  ASSERT_TRUE(screen);
  const QRect area = screen->availableGeometry();
  // The anchor starts 30 pixels from the right edge of the usable area, so a wide popover has to
  // shift left to fit.
  popover->showRelativeToRect(Rect(area.right() - 30, area.top(), 24, 24));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(popover.get()));
  EXPECT_TRUE(controller->forAppOnly()->text().startsWith(QStringLiteral("Only active for Extra")));
  EXPECT_TRUE(controller->forAppOnly()->text().endsWith(QChar(0x2026)));
  EXPECT_TRUE(controller->forAppOnly()->toolTip().contains(longName));
  EXPECT_TRUE(area.contains(popover->frameGeometry())) << popover->width();
  // Mapped to global coordinates because the usable area is given in those.
  const QRect save(controller->saveButton()->mapToGlobal(QPoint(0, 0)),
                   controller->saveButton()->size());
  EXPECT_TRUE(area.contains(save));
  // A short name is shown whole again, and without direction overrides.
  controller->setApplicationName(QStringLiteral("\u202ElieM"));
  // Updates the tooltips directly instead of advancing the clock past the delay.
  controller->updateTooltips();
  EXPECT_EQ(controller->forAppOnly()->text(), QStringLiteral("Only active for lieM"));
  EXPECT_FALSE(controller->forAppOnly()->toolTip().contains(QChar(0x202E)));
  controller->setApplicationName(QStringLiteral("Mail"));
  // The popover grows while it shows at the screen's edge (another application came to the
  // front): it moves to stay on the screen.
  QApplication::processEvents();
  // Measured after pending events have run, so the layout has settled on the short name and the
  // later growth is compared with the right width.
  const int narrow = popover->width();
  controller->setApplicationName(longName);
  // The resize comes with later events, not inside setApplicationName(), so the test waits for it
  // before checking the position.
  ASSERT_TRUE(QTest::qWaitFor([&] { return popover->width() > narrow; })) << narrow;
  EXPECT_TRUE(area.contains(popover->frameGeometry())) << popover->x() + popover->width();
}

TEST_F(SaveShortcutViewControllerTest, RendersAtOneAndTwoTimes) {
  begin();
  // A name and a shortcut are filled in so that the pictures show both fields with content.
  type(QStringLiteral("Left half"));
  record(Qt::Key_K, Qt::ControlModifier | Qt::AltModifier);
  // Every control lies inside the popover, none clipped by its edge.
  expectRendersWhole(QStringLiteral("save-popover"),
                     {controller->windowStateName(), controller->shortcutRecorder(),
                      controller->forAllApplications(), controller->saveButton()});
}

}  // namespace
