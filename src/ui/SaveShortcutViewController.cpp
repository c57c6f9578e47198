/*
 * Fills a form from a captured window and turns what the user enters into a finished window state.
 * The widgets are built on the first view() call and may be destroyed by their owner before this
 * controller, so methods that touch them test loaded() first. A recorded shortcut goes onto the
 * held state at once, while name, scope and display preference are written only in save(). The
 * weakly held flow controller stores the state and ends the flow; tooltips follow scope changes
 * through a timer.
 */
#include "ui/SaveShortcutViewController.h"

#include <QFontMetrics>
#include <QStyle>

#include "core/Model.h"
#include "core/WindowState.h"
#include "core/WindowStateNameRule.h"
#include "platform/Platform.h"
#include "shortcuts/CarbonKeyEvent.h"
#include "shortcuts/QMShortcutRecorder.h"
#include "system/Tracking.h"
#include "ui/ImageView.h"
#include "ui/PopoverKeyMonitor.h"
#include "ui/ShortcutAvailability.h"
#include "ui/ShortcutNoticeLabel.h"
#include "ui/WindowStateFlowDelegate.h"
#include "ui/WindowStateNameValidator.h"
#include "ui_SaveShortcutViewController.h"

namespace {

// The scope buttons' tooltips follow them this much later.
constexpr int kTooltipDelayMs = 200;
constexpr int kApplicationImageSide = 16;
// The widest the scope button's title may be: a longer application name is elided, so the
// popover stays as wide as its form and fits on the screen.
constexpr int kMaxScopeTitleWidth = 320;

void beep() { platform::Platform::current().sounds().beep(); }

// A button title shows '&' as a mnemonic mark unless doubled.
QString buttonTitle(QString text) { return text.replace(QLatin1Char('&'), QLatin1String("&&")); }

// "Only active for %1" with the application's name elided at its end to fit the width.
QString scopeTitle(const QWidget& button, const QString& name) {
  const QString format = QStringLiteral("Only active for %1");
  const QFontMetrics metrics(button.font());
  // The fixed words are measured with the name left out, and the name gets the rest: if they take
  // 100 pixels, 320 - 100 leaves 220. A font so large that nothing remains gives 0, not a negative
  // width.
  const int room = kMaxScopeTitleWidth - metrics.horizontalAdvance(format.arg(QString()));
  return format.arg(metrics.elidedText(name, Qt::ElideRight, std::max(room, 0)));
}

}  // namespace

// The timer is the last member declared, so it is destroyed first, ahead of the application name
// and form pointer its callback reads.
SaveShortcutViewController::SaveShortcutViewController(std::weak_ptr<WindowStateFlowDelegate> flows,
                                                       std::shared_ptr<Model> model)
    : model_(std::move(model)),
      flows_(std::move(flows)),
      tooltipTimer_(platform::Platform::current().clock(),
                    std::chrono::milliseconds(kTooltipDelayMs), [this] { updateTooltips(); }) {}

SaveShortcutViewController::~SaveShortcutViewController() {
  // The key monitor goes before the view it was given, and before the members its Escape callback
  // uses.
  eventMonitor_.reset();
  // The view belongs to the popover that shows it, unless none ever took it.
  if (view_ && !view_->parent()) delete view_.data();
}

bool SaveShortcutViewController::isBlankName(const QString& name) {
  return WindowStateNameRule::isBlank(name);
}

QWidget* SaveShortcutViewController::view() {
  if (!view_) {
    auto* view = new QWidget();
    ui_ = std::make_unique<Ui::SaveShortcutViewController>();
    ui_->setupUi(view);
    // This must be set before viewDidLoad, because loaded() tests it: updateSaveButton would
    // otherwise return early and leave Save in the state the interface file gave it.
    view_ = view;
    viewDidLoad();
  }
  return view_;
}

void SaveShortcutViewController::viewDidLoad() {
  connect(ui_->saveButton, &QPushButton::clicked, this, [this] { save(); });
  connect(ui_->cancelButton, &QPushButton::clicked, this, [this] { cancel(); });
  connect(ui_->forAppOnly, &QRadioButton::clicked, this, [this] { onActiveForAppOnly(); });
  connect(ui_->forAllApplications, &QRadioButton::clicked, this, [this] { onActiveForAll(); });
  // Changing the choice toggles one button off and another on; only the one turned on counts.
  connect(ui_->activeContext, &QButtonGroup::idToggled, this, [this](int, bool checked) {
    if (checked) onActiveContextChange();
  });
  // A line edit does not own its validator, so the validator is made its child and goes with it.
  ui_->windowStateName->setValidator(new WindowStateNameValidator(ui_->windowStateName));
  connect(ui_->windowStateName, &QLineEdit::textChanged, this, [this] { updateSaveButton(); });
  // textChanged reports only later edits, so the initial state of Save is set here.
  updateSaveButton();
  setupUI();
  setupEventMonitor();
}

void SaveShortcutViewController::setupUI() {
  ui_->shortcutRecorder->setDelegate(static_cast<QObject*>(this));
  ui_->shortcutRecorder->setRequiresModifierFlags(false);
  new ShortcutNoticeLabel(ui_->shortcutRecorder);
  // The scope is worked out each time a combination is checked, so it follows the current radio
  // button and the state held then. With the other scope chosen, or no state yet, it stays as
  // default-constructed.
  ui_->shortcutRecorder->setCombinationCheck([this](std::uint16_t keyCode, std::uint64_t flags) {
    ShortcutAvailability::Scope scope;
    if (ui_->forAppOnly->isChecked() && windowState_)
      scope = {windowState_->appBundleId(), appName_};
    return ShortcutAvailability::verdict(platform::Platform::current().keyGrabs(), model_, scope,
                                         nullptr, keyCode, flags);
  });
}

void SaveShortcutViewController::setupEventMonitor() {
  eventMonitor_ = std::make_unique<PopoverKeyMonitor>(view_, [this] {
    // The state is dropped with the popover; the store hears nothing of it.
    if (view_) view_->window()->hide();
    // The locked pointer keeps the flow controller alive during the call; if it is already gone,
    // the popover is just hidden.
    if (const std::shared_ptr<WindowStateFlowDelegate> flows = flows_.lock())
      flows->popoverDidDismiss();
  });
}

// Has to run before setWindowState, which copies a shortcut still shown in the recorder onto the
// new state.
void SaveShortcutViewController::reset() {
  if (!loaded()) return;
  // Emptying a filled field emits textChanged, which also turns Save off.
  ui_->windowStateName->setText(QStringLiteral(""));
  ui_->prefersDisplay->setChecked(false);
  ui_->forAppOnly->setChecked(true);
  ui_->forAllApplications->setChecked(false);
  ui_->shortcutRecorder->clear();
}

// Hidden characters are removed first, then the name is elided, and ampersands are doubled last,
// so that eliding measures the text as shown and cannot split a doubled pair. "R&D" is set as
// "R&&D" and reads "R&D".
void SaveShortcutViewController::setApplicationName(const QString& name) {
  appName_ = name;
  // Another program's text: shown without characters that would turn the sentence around.
  if (loaded())
    ui_->forAppOnly->setText(buttonTitle(
        scopeTitle(*ui_->forAppOnly, WindowStateNameRule::withoutHiddenCharacters(name))));
  updateTooltips();
}

void SaveShortcutViewController::setApplicationImage(const QImage& image) {
  if (!loaded()) return;
  Image icon(image);
  // A null image is passed on without a size, so it replaces the previous application's icon.
  if (!icon.isNull()) icon.setSize(QSizeF(kApplicationImageSide, kApplicationImageSide));
  ui_->imageView->setImage(icon);
}

void SaveShortcutViewController::setWindowState(std::shared_ptr<WindowState> state) {
  windowState_ = std::move(state);
  // A shortcut recorded for the capture this one replaces stays the one the user sees.
  if (windowState_ && loaded() && !ui_->shortcutRecorder->isRecording() &&
      ui_->shortcutRecorder->keyCode() >= 0) {
    // Key code 0 counts as a recorded key; negative codes were ruled out above, so the cast is
    // exact. During a recording nothing is copied, as the recorder's callback will write to the
    // new state.
    windowState_->setKeyEvent(CarbonKeyEvent::carbonEventWithKeyCode(
        static_cast<std::uint64_t>(ui_->shortcutRecorder->keyCode()),
        ui_->shortcutRecorder->modifierFlags()));
  }
  showWindowStateImage();
}

void SaveShortcutViewController::showWindowStateImage() {
  if (!loaded()) return;
  ui_->windowStateImage->setImage(windowState_ ? windowState_->windowStateImage() : Image());
}

void SaveShortcutViewController::save() {
  if (!loaded() || !windowState_) {
    beep();
    return;
  }
  // The cleaned name is both checked and stored, so a name that cleaning leaves blank is refused
  // even if Save was enabled.
  const QString name = WindowStateNameRule::sanitized(ui_->windowStateName->text());
  if (isBlankName(name)) {
    beep();
    return;
  }
  // The form's values must be on the state before addWindowState receives it. If that call
  // refuses, the state stays held and the flow is not finished, so the user can change the form
  // and save again.
  windowState_->setIsGlobal(ui_->forAllApplications->isChecked());
  windowState_->setPrefersDisplay(ui_->prefersDisplay->isChecked());
  windowState_->setWindowStateName(name);
  const std::shared_ptr<WindowStateFlowDelegate> flows = flows_.lock();
  // The store takes no state that belongs to neither an application nor all of them.
  if (!flows || !flows->addWindowState(windowState_)) {
    beep();
    return;
  }
  // This extra reference keeps the stored state for the tracking call, whatever finishing the flow
  // does to windowState_.
  const std::shared_ptr<WindowState> saved = windowState_;
  flows->finishSavingWindowState();
  Tracking::trackEvent(QStringLiteral("SaveWindowState"), saved->attributesForTracking());
  if (loaded()) ui_->windowStateImage->clear();
  windowState_.reset();
}

// Ends the flow with the same call as save(), but without addWindowState. The typed entries stay
// in the form until reset().
void SaveShortcutViewController::cancel() {
  if (const std::shared_ptr<WindowStateFlowDelegate> flows = flows_.lock())
    flows->finishSavingWindowState();
  if (loaded()) ui_->windowStateImage->clear();
  windowState_.reset();
  Tracking::trackEvent(QStringLiteral("CancelSaveWindowState"));
}

void SaveShortcutViewController::updateSaveButton() {
  if (!loaded()) return;
  const bool blank = isBlankName(ui_->windowStateName->text());
  ui_->saveButton->setEnabled(!blank);
  ui_->saveButton->setToolTip(blank ? kNameNeeded : QString());
}

// Runs on a user's click only, since setChecked emits no clicked signal.
void SaveShortcutViewController::onActiveForAppOnly() {
  if (loaded()) ui_->forAllApplications->setChecked(false);
  scheduleTooltipUpdate();
}

void SaveShortcutViewController::onActiveForAll() {
  if (loaded()) ui_->forAppOnly->setChecked(false);
  scheduleTooltipUpdate();
}

void SaveShortcutViewController::onActiveContextChange() { scheduleTooltipUpdate(); }

void SaveShortcutViewController::scheduleTooltipUpdate() { tooltipTimer_.start(); }

void SaveShortcutViewController::updateTooltips() {
  if (!loaded()) return;
  // The tooltip carries the full name, not elided, and needs no doubled ampersands because
  // tooltips have no mnemonics.
  ui_->forAppOnly->setToolTip(
      QStringLiteral("The keyboard shortcut will only be active while %1 is active.")
          .arg(WindowStateNameRule::withoutHiddenCharacters(appName_)));
  ui_->forAllApplications->setToolTip(
      QStringLiteral("The keyboard shortcut will be active for all applications."));
}

void SaveShortcutViewController::shortcutRecorderSetFlags(QMShortcutRecorder*,
                                                          std::uint64_t modifierFlags,
                                                          std::uint16_t keyCode) {
  // With no state held the shortcut is not lost: setWindowState later takes it from the recorder.
  if (!windowState_) return;
  windowState_->setKeyEvent(CarbonKeyEvent::carbonEventWithKeyCode(keyCode, modifierFlags));
}

void SaveShortcutViewController::shortcutRecorderDidClearFlags(QMShortcutRecorder*, std::uint64_t,
                                                               std::uint16_t) {
  // A null key event leaves the state without a shortcut.
  if (windowState_) windowState_->setKeyEvent(nullptr);
}

// The accessors test the view and not ui_, because ui_ outlives a destroyed view and its widget
// pointers would then dangle.
ImageView* SaveShortcutViewController::imageView() const {
  return loaded() ? ui_->imageView : nullptr;
}
QButtonGroup* SaveShortcutViewController::activeContext() const {
  return loaded() ? ui_->activeContext : nullptr;
}
QRadioButton* SaveShortcutViewController::forAppOnly() const {
  return loaded() ? ui_->forAppOnly : nullptr;
}
QRadioButton* SaveShortcutViewController::forAllApplications() const {
  return loaded() ? ui_->forAllApplications : nullptr;
}
QCheckBox* SaveShortcutViewController::prefersDisplay() const {
  return loaded() ? ui_->prefersDisplay : nullptr;
}
QLineEdit* SaveShortcutViewController::windowStateName() const {
  return loaded() ? ui_->windowStateName : nullptr;
}
QMShortcutRecorder* SaveShortcutViewController::shortcutRecorder() const {
  return loaded() ? ui_->shortcutRecorder : nullptr;
}
ImageView* SaveShortcutViewController::windowStateImage() const {
  return loaded() ? ui_->windowStateImage : nullptr;
}
QPushButton* SaveShortcutViewController::saveButton() const {
  return loaded() ? ui_->saveButton : nullptr;
}
QPushButton* SaveShortcutViewController::cancelButton() const {
  return loaded() ? ui_->cancelButton : nullptr;
}
