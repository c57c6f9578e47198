/*
 * Drives the popover that edits a saved window state with mouse and key events, then checks the
 * state itself, the calls that reach the recording delegate and the names that were tracked.
 * begin() hands the controller a state and a fresh capture before showing the popover. Test and
 * controller share that state by pointer, so an edit is visible through `state` at once. The name
 * and the capture are written only on saving, but a shortcut is written as soon as it is recorded
 * or cleared, so neither Cancel nor Escape brings the old one back.
 */
#include "ui/EditShortcutViewController.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include "PopoverFixture.h"
#include "core/WindowState.h"
#include "core/WindowStateNameRule.h"
#include "platform/KeyboardLayout.h"
#include "shortcuts/CarbonKeyEvent.h"
#include "shortcuts/QMShortcutRecorder.h"

namespace {

// Key codes and modifier bits as the state stores them, which are not Qt's values: pressing
// Qt::Key_J with Qt::ControlModifier has to come out as kKeyJ with kControl.
constexpr std::uint64_t kOption = 0x80000;
constexpr std::uint64_t kControl = 0x40000;
constexpr std::uint16_t kKeyE = 14;
constexpr std::uint16_t kKeyJ = 38;
const Rect kSaved(10, 40, 500, 400);
const Rect kSavedDisplay(0, 0, 1440, 900);
// The capture lies on a second display to the right of the saved one (x 1500 is past its width of
// 1440). Frame and bounds both differ from the saved pair, so taking one without the other fails
// EditSave.
const Rect kCaptured(1500, 100, 900, 700);
const Rect kCapturedDisplay(1440, 0, 1920, 1080);

std::shared_ptr<WindowState> savedState(bool withShortcut) {
  auto state = std::make_shared<WindowState>();
  state->setAppBundleId(QStringLiteral("org.example.Mail"));
  state->setAppName(QStringLiteral("Mail"));
  state->setWindowStateName(QStringLiteral("Mail wide"));
  state->setOriginalWindowRect(kSaved);
  state->setOriginalQuartzDisplayBounds(kSavedDisplay);
  if (withShortcut) state->setKeyEvent(CarbonKeyEvent::carbonEventWithKeyCode(kKeyE, kOption));
  return state;
}

// Each call paints a new image with a cacheKey of its own. Two results look alike, yet comparing
// keys still tells a kept picture from one that was made again.
Image picture() {
  QImage image(28, 18, QImage::Format_ARGB32);
  image.fill(Qt::white);
  return Image(image);
}

class EditShortcutViewControllerTest : public PopoverFixture<EditShortcutViewController> {
 protected:
  // May run twice in one test: the second call gives the same controller a new state. It ends with
  // the name field in focus, which is where a key() right after it goes.
  void begin(bool withShortcut = true) {
    state = savedState(withShortcut);
    thumbnail = picture();
    combined = picture();
    state->setWindowStateImage(thumbnail);
    state->setAppIconAndWindowStateImage(combined);
    controller->setWindowState(state);
    controller->setNewOriginalWindowRect(kCaptured);
    controller->setNewQuartzDisplayBounds(kCapturedDisplay);
    show();
  }
  // Clicks Delete with the modifiers held; `answer` (when given) is clicked in the alert
  // that shows, whose text, icon and buttons are noted.
  void clickDelete(std::uint64_t held, const QString& answer = {}) {
    // The click below carries no modifiers, so a held Shift can be noticed only through the
    // simulated keyboard.
    desktop.simKeyboard().holdModifiers(held);
    if (!answer.isEmpty()) {
      // Queued before the click, because the click does not return while the alert waits for its
      // answer; the timer fires inside that wait. If no alert is up, nothing is noted and the
      // fields keep their initial values.
      QTimer::singleShot(0, [this, answer] {
        auto* alert = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!alert) return;
        alertText = alert->text();
        alertDetail = alert->informativeText();
        alertWindow = alert->winId();
        alertIcon = alert->icon();
        beepsBeforeAnswer = beeps();
        for (QAbstractButton* button : alert->buttons()) alertButtons << button->text();
        if (alert->defaultButton()) alertDefault = alert->defaultButton()->text();
        // A second pass, so that all the texts and the default button are noted before a click
        // ends the alert.
        for (QAbstractButton* button : alert->buttons()) {
          if (button->text() == answer) button->click();
        }
      });
    }
    QTest::mouseClick(controller->deleteButton(), Qt::LeftButton);
    desktop.simKeyboard().holdModifiers(0);
  }

  std::shared_ptr<WindowState> state;
  Image thumbnail, combined;  // the pictures cached on the state at the start
  QString alertText;
  QString alertDetail;
  WId alertWindow = 0;
  QMessageBox::Icon alertIcon = QMessageBox::NoIcon;
  QStringList alertButtons;
  QString alertDefault;
  // Stays at -1 if the alert was never seen, which sets that apart from an alert without a beep
  // (0).
  int beepsBeforeAnswer = -1;
};

TEST_F(EditShortcutViewControllerTest, TheFormShowsTheStateAndKeepsTheCheckBoxAsLeft) {
  begin(true);
  EXPECT_EQ(controller->windowStateName()->text(), QStringLiteral("Mail wide"));
  EXPECT_EQ(controller->shortcutRecorder()->keyCode(), kKeyE);
  EXPECT_EQ(controller->shortcutRecorder()->modifierFlags(), kOption);
  // Ticked between two states: the second begin() refills the name and the recorder but must leave
  // the box alone.
  controller->updateWindowState()->setChecked(true);
  begin(false);
  // -1 is the recorder's key code when the state has no shortcut.
  EXPECT_EQ(controller->shortcutRecorder()->keyCode(), -1);
  EXPECT_TRUE(controller->updateWindowState()->isChecked());
  controller->setWindowState(nullptr);
  EXPECT_TRUE(controller->windowStateName()->text().isEmpty());
}

// One row of EditSave: whether the box is ticked before saving, and what the state must hold
// afterwards. Off keeps the frame at 10, 40 with both pictures; On moves it to 1500, 100 and drops
// both.
struct Recapture {
  const char* name;
  bool on;
  Rect frame, bounds;
  bool picturesKept;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in place of its raw
// bytes.
void PrintTo(const Recapture& r, std::ostream* os) { *os << r.name; }

class EditSave : public EditShortcutViewControllerTest,
                 public ::testing::WithParamInterface<Recapture> {};

TEST_P(EditSave, SaveRenamesAndTakesTheCaptureOnlyWhenAsked) {
  begin();
  if (GetParam().on) QTest::mouseClick(controller->updateWindowState(), Qt::LeftButton);
  // Typing replaces a selection; without this the new text would be added to "Mail wide".
  controller->windowStateName()->selectAll();
  type(QStringLiteral(" Mail tall "));
  // type() sends to the name field directly, but key() goes to whichever widget has the focus, and
  // the click on the check box may have moved it.
  controller->windowStateName()->setFocus();
  key(Qt::Key_Return);
  EXPECT_EQ(flows->calls, QStringList{"finishEditing"});
  EXPECT_EQ(state->windowStateName(), QStringLiteral(" Mail tall "));
  EXPECT_EQ(state->originalWindowRect(), GetParam().frame);
  EXPECT_EQ(state->originalQuartzDisplayBounds(), GetParam().bounds);
  // Dropped pictures are made again from the new frame when next asked for.
  EXPECT_EQ(state->windowStateImage().cacheKey() == thumbnail.cacheKey(), GetParam().picturesKept);
  EXPECT_EQ(state->appIconAndWindowStateImage().cacheKey() == combined.cacheKey(),
            GetParam().picturesKept);
  // Holds for both rows: after a drop, asking for the picture makes a new one.
  EXPECT_FALSE(state->windowStateImage().isNull());
  // Scope and application are not this popover's.
  EXPECT_FALSE(state->isGlobal());
  EXPECT_EQ(state->appBundleId(), QStringLiteral("org.example.Mail"));
  EXPECT_EQ(usage->names, QStringList{"SaveEditsToWindowState"});
  EXPECT_FALSE(controller->windowState());
}

INSTANTIATE_TEST_SUITE_P(Recaptures, EditSave,
                         ::testing::Values(Recapture{"Off", false, kSaved, kSavedDisplay, true},
                                           Recapture{"On", true, kCaptured, kCapturedDisplay,
                                                     false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EditShortcutViewControllerTest, ABlankNameTurnsSaveOffAndShowsThePlaceholder) {
  begin();
  controller->windowStateName()->setText(QStringLiteral("  "));
  EXPECT_FALSE(controller->saveButton()->isEnabled());
  key(Qt::Key_Return);
  EXPECT_TRUE(flows->calls.isEmpty());
  // Called directly, past the disabled button: save() checks the name itself, beeps once and
  // leaves the state and the popover as they were.
  controller->save();
  EXPECT_EQ(beeps(), 1);
  EXPECT_TRUE(flows->calls.isEmpty());
  EXPECT_EQ(state->windowStateName(), QStringLiteral("Mail wide"));
  EXPECT_TRUE(popover->isShown());
  // A state saved without a name (an old store's) opens with the placeholder showing.
  state->setWindowStateName(QString());
  // Handing over the same state again refills the form, which now has to show the nameless state.
  controller->setWindowState(state);
  EXPECT_TRUE(controller->windowStateName()->text().isEmpty());
  EXPECT_EQ(controller->windowStateName()->placeholderText(), WindowStateNameRule::kPlaceholder);
  EXPECT_FALSE(controller->saveButton()->isEnabled());
  // The direction override U+202D does not reach the stored name: six characters go in and the
  // five of "named" are saved. Outer spaces, by contrast, are stored as typed, as EditSave shows.
  controller->windowStateName()->insert(QStringLiteral("\u202Dnamed"));
  EXPECT_TRUE(controller->saveButton()->isEnabled());
  key(Qt::Key_Return);
  EXPECT_EQ(flows->calls, QStringList{"finishEditing"});
  EXPECT_EQ(state->windowStateName(), QStringLiteral("named"));
}

TEST_F(EditShortcutViewControllerTest, CancelKeepsTheNameButNotAClearedShortcut) {
  begin();
  controller->windowStateName()->setText(QStringLiteral("Renamed"));
  controller->shortcutRecorder()->setFocus();
  // With the recorder in focus but not recording, Backspace clears the shortcut.
  key(Qt::Key_Backspace);
  // The stored state changes the moment the shortcut is cleared.
  EXPECT_FALSE(state->keyEvent());
  QTest::mouseClick(controller->cancelButton(), Qt::LeftButton);
  EXPECT_EQ(flows->calls, QStringList{"finishEditing"});
  EXPECT_EQ(state->windowStateName(), QStringLiteral("Mail wide"));
  EXPECT_FALSE(state->keyEvent());
  EXPECT_EQ(usage->names, QStringList{"CancelEditWindowState"});
  // The attributes are compared with the state as it is now, with its shortcut already gone.
  EXPECT_EQ(usage->attributes.front(), state->attributesForTracking());
}

TEST_F(EditShortcutViewControllerTest, ARecordedShortcutIsOnTheStateAtOnce) {
  begin(false);
  record(Qt::Key_J, Qt::ControlModifier);
  ASSERT_TRUE(state->keyEvent());
  EXPECT_EQ(state->keyEvent()->keyCode(), kKeyJ);
  EXPECT_EQ(state->keyEvent()->modifierFlags(), kControl);
  EXPECT_TRUE(flows->calls.isEmpty());
}

TEST_F(EditShortcutViewControllerTest, EscapeDropsTheNameButKeepsARecordedShortcut) {
  begin(false);
  record(Qt::Key_J, Qt::ControlModifier);
  controller->windowStateName()->setFocus();
  controller->windowStateName()->setText(QStringLiteral("Renamed"));
  // Escape takes another way out than Cancel: the delegate hears "dismiss" instead of
  // "finishEditing", and no name is tracked.
  key(Qt::Key_Escape);
  EXPECT_FALSE(popover->isShown());
  EXPECT_EQ(flows->calls, QStringList{"dismiss"});
  EXPECT_EQ(state->windowStateName(), QStringLiteral("Mail wide"));
  EXPECT_TRUE(state->keyEvent());
  EXPECT_TRUE(usage->names.isEmpty());
}

TEST_F(EditShortcutViewControllerTest, ShiftDeleteRemovesAtOnceWithoutAsking) {
  begin();
  // No answer is passed because no alert may show; one that did would leave the click waiting.
  clickDelete(platform::kModifierShift);
  // The order counts: the state is removed before editing is reported as finished.
  EXPECT_EQ(flows->calls, (QStringList{"remove", "finishEditing"}));
  ASSERT_EQ(flows->removed.size(), 1u);
  EXPECT_EQ(flows->removed.front(), state);
  EXPECT_EQ(beeps(), 0);
  EXPECT_TRUE(usage->names.isEmpty());
  EXPECT_FALSE(controller->windowState());
}

TEST_F(EditShortcutViewControllerTest, DeleteAsksAfterABeepAndYesRemoves) {
  begin();
  clickDelete(0, QStringLiteral("Yes"));
  EXPECT_EQ(alertText, QStringLiteral("Are you sure you want to delete this window state?"));
  EXPECT_EQ(alertDetail, QStringLiteral("\u201CMail wide\u201D and its shortcut will be removed."));
  EXPECT_EQ(alertIcon, QMessageBox::Critical);
  EXPECT_EQ(alertButtons, (QStringList{"Yes", "No"}));
  EXPECT_EQ(alertDefault, QStringLiteral("Yes"));
  EXPECT_EQ(beepsBeforeAnswer, 1);
  // Neither the popover nor its alert has a button of its own on the task bar.
  const std::vector<std::uint64_t>& kept = desktop.simWorkspace().keptOffTaskBar();
  EXPECT_NE(std::find(kept.begin(), kept.end(), popover->winId()), kept.end());
  // The id was noted while the alert was open, as the alert is gone by now.
  EXPECT_NE(std::find(kept.begin(), kept.end(), alertWindow), kept.end());
  EXPECT_EQ(flows->calls, (QStringList{"remove", "finishEditing"}));
  EXPECT_EQ(usage->names, QStringList{"DeleteWindowState"});
  EXPECT_FALSE(controller->windowState());
}

TEST_F(EditShortcutViewControllerTest, NoInTheAlertChangesNothing) {
  begin();
  clickDelete(0, QStringLiteral("No"));
  EXPECT_EQ(alertText, QStringLiteral("Are you sure you want to delete this window state?"));
  EXPECT_TRUE(flows->calls.isEmpty());
  EXPECT_TRUE(usage->names.isEmpty());
  EXPECT_TRUE(popover->isShown());
  // Unlike Yes, which makes the controller let go of the state, No leaves it in place for further
  // editing.
  EXPECT_EQ(controller->windowState(), state);
  EXPECT_EQ(controller->windowStateName()->text(), QStringLiteral("Mail wide"));
}

// The confirmation names the state: a blank name as the placeholder, a long one elided in
// its middle so that the alert stays narrow.
TEST(EditShortcutDeletionDetail, NamesTheStateShortly) {
  const QFont font;
  EXPECT_TRUE(EditShortcutViewController::deletionDetail(QStringLiteral(" "), font)
                  .contains(WindowStateNameRule::kPlaceholder));
  // 3010 characters in all, with distinct ends, so the checks below can see that the cut falls in
  // the middle. The cut depends on the font, hence a bound of 200 for the whole sentence instead
  // of an exact length.
  const QString longName =
      QStringLiteral("Begin ") + QString(3000, QLatin1Char('x')) + QStringLiteral(" end");
  const QString detail = EditShortcutViewController::deletionDetail(longName, font);
  EXPECT_LT(detail.size(), 200);
  EXPECT_TRUE(detail.contains(QStringLiteral("\u201CBegin ")));
  EXPECT_TRUE(detail.contains(QStringLiteral(" end\u201D")));
}

TEST_F(EditShortcutViewControllerTest, RendersAtOneAndTwoTimes) {
  begin();
  // Compares no pixels: it checks the picture's size and that these three controls lie inside the
  // popover at no less than their minimum width.
  expectRendersWhole(
      QStringLiteral("edit-popover"),
      {controller->updateWindowState(), controller->deleteButton(), controller->saveButton()});
}

}  // namespace
