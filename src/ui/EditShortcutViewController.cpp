#include "ui/EditShortcutViewController.h"

#include <QFontMetrics>
#include <QLabel>
#include <QMessageBox>

#include "core/Model.h"
#include "core/WindowState.h"
#include "core/WindowStateNameRule.h"
#include "platform/KeyboardLayout.h"
#include "platform/Platform.h"
#include "shortcuts/CarbonKeyEvent.h"
#include "shortcuts/QMShortcutRecorder.h"
#include "system/Tracking.h"
#include "ui/PopoverKeyMonitor.h"
#include "ui/SaveShortcutViewController.h"
#include "ui/ShortcutAvailability.h"
#include "ui/ShortcutNoticeLabel.h"
#include "ui/WindowStateFlowDelegate.h"
#include "ui/WindowStateNameValidator.h"
#include "ui_EditShortcutViewController.h"

namespace {

// The widest a state's name shows in the delete confirmation; a longer one is elided in
// its middle.
constexpr int kMaxConfirmationNameWidth = 360;

void beep() { platform::Platform::current().sounds().beep(); }

// The edited state is the store's own: its fields change through the store, which tells
// its listeners. Without a running store (a state of no store) they change directly.
void rename(const std::shared_ptr<Model>& model, const std::shared_ptr<WindowState>& state,
            const QString& name) {
  if (model) {
    model->setWindowStateName(state, name);
  } else {
    state->setWindowStateName(name);
  }
}

void setKeyEvent(const std::shared_ptr<Model>& model, const std::shared_ptr<WindowState>& state,
                 std::shared_ptr<CarbonKeyEvent> event) {
  if (model) {
    model->setWindowStateKeyEvent(state, std::move(event));
  } else {
    state->setKeyEvent(std::move(event));
  }
}

void recapture(const std::shared_ptr<Model>& model, const std::shared_ptr<WindowState>& state,
               const Rect& frame, const Rect& bounds) {
  if (model) {
    model->recaptureWindowState(state, frame, bounds);
    return;
  }
  state->setOriginalWindowRect(frame);
  state->setOriginalQuartzDisplayBounds(bounds);
  state->setWindowStateImage(Image());
  state->setAppIconAndWindowStateImage(Image());
}

// The state may be null, as cancel can run with none set; the event then carries no attributes.
QVariantMap attributesOf(const std::shared_ptr<WindowState>& state) {
  return state ? state->attributesForTracking() : QVariantMap();
}

}  // namespace

EditShortcutViewController::EditShortcutViewController(std::weak_ptr<WindowStateFlowDelegate> flows,
                                                       std::shared_ptr<Model> model)
    : model_(std::move(model)), flows_(std::move(flows)) {}

// The key monitor was built on the view, so it goes first. A view that has a parent is left for
// that parent to delete, and a view already destroyed reads as null through the QPointer.
EditShortcutViewController::~EditShortcutViewController() {
  eventMonitor_.reset();
  if (view_ && !view_->parent()) delete view_.data();
}

QWidget* EditShortcutViewController::view() {
  if (!view_) {
    auto* view = new QWidget();
    ui_ = std::make_unique<Ui::EditShortcutViewController>();
    ui_->setupUi(view);
    // Must be set before viewDidLoad, which hands view_ to the key monitor.
    view_ = view;
    viewDidLoad();
  }
  return view_;
}

void EditShortcutViewController::viewDidLoad() {
  connect(ui_->saveButton, &QPushButton::clicked, this, [this] { save(); });
  connect(ui_->cancelButton, &QPushButton::clicked, this, [this] { cancel(); });
  connect(ui_->deleteButton, &QPushButton::clicked, this, [this] { deleteWindowState(); });
  ui_->windowStateName->setValidator(new WindowStateNameValidator(ui_->windowStateName));
  // A state whose name is blank shows that it has none.
  ui_->windowStateName->setPlaceholderText(WindowStateNameRule::kPlaceholder);
  connect(ui_->windowStateName, &QLineEdit::textChanged, this, [this] { updateSaveButton(); });
  updateSaveButton();
  setupUI();
  setupEventMonitor();
}

void EditShortcutViewController::setupUI() {
  ui_->shortcutRecorder->setDelegate(static_cast<QObject*>(this));
  ui_->shortcutRecorder->setRequiresModifierFlags(false);
  new ShortcutNoticeLabel(ui_->shortcutRecorder);
  ui_->shortcutRecorder->setCombinationCheck([this](std::uint16_t keyCode, std::uint64_t flags) {
    ShortcutAvailability::Scope scope;
    if (windowState_ && !windowState_->isGlobal() && !windowState_->isDefault())
      scope = {windowState_->appBundleId(), windowState_->appName()};
    return ShortcutAvailability::verdict(platform::Platform::current().keyGrabs(), model_, scope,
                                         windowState_, keyCode, flags);
  });
}

void EditShortcutViewController::setupEventMonitor() {
  eventMonitor_ = std::make_unique<PopoverKeyMonitor>(view_, [this] {
    // Name and frame edits are dropped; a shortcut recorded meanwhile stays on the state.
    if (view_) view_->window()->hide();
    if (const std::shared_ptr<WindowStateFlowDelegate> flows = flows_.lock())
      flows->popoverDidDismiss();
  });
}

// Before the view is loaded this only stores the state, and loading does not fill the form
// afterwards. Call view() first if the name and shortcut are to appear. A null state empties both
// fields.
void EditShortcutViewController::setWindowState(std::shared_ptr<WindowState> state) {
  windowState_ = std::move(state);
  if (!loaded()) return;
  ui_->windowStateName->setText(windowState_ ? windowState_->windowStateName()
                                             : QStringLiteral(""));
  const CarbonKeyEvent* event = windowState_ ? windowState_->keyEvent().get() : nullptr;
  if (event) {
    ui_->shortcutRecorder->setKeyCode(static_cast<std::int64_t>(event->keyCode()),
                                      event->modifierFlags());
  } else {
    ui_->shortcutRecorder->clear();
  }
}

void EditShortcutViewController::save() {
  if (!loaded() || !windowState_) {
    beep();
    return;
  }
  const QString name = WindowStateNameRule::sanitized(ui_->windowStateName->text());
  if (SaveShortcutViewController::isBlankName(name)) {
    beep();
    return;
  }
  const std::shared_ptr<WindowState> state = windowState_;
  rename(model_, state, name);
  // The thumbnails are made again from the new frame when next asked for.
  if (ui_->updateWindowState->isChecked())
    recapture(model_, state, newOriginalWindowRect_, newQuartzDisplayBounds_);
  if (const std::shared_ptr<WindowStateFlowDelegate> flows = flows_.lock())
    flows->finishEditingWindowState();
  Tracking::trackEvent(QStringLiteral("SaveEditsToWindowState"), attributesOf(state));
  windowState_.reset();
}

// Needs neither a state nor a living delegate. The name and frame in the form are simply not
// applied.
void EditShortcutViewController::cancel() {
  const std::shared_ptr<WindowState> state = windowState_;
  if (const std::shared_ptr<WindowStateFlowDelegate> flows = flows_.lock())
    flows->finishEditingWindowState();
  Tracking::trackEvent(QStringLiteral("CancelEditWindowState"), attributesOf(state));
  windowState_.reset();
}

// The delegate carries out the removal, so unlike save and cancel this refuses to go on without
// one.
void EditShortcutViewController::deleteWindowState() {
  const std::shared_ptr<WindowState> state = windowState_;
  const std::shared_ptr<WindowStateFlowDelegate> flows = flows_.lock();
  if (!state || !flows) {
    beep();
    return;
  }
  // Shift held at the click deletes at once.
  const bool shift = (platform::Platform::current().keyboardLayout().currentModifierFlags() &
                      platform::kModifierShift) != 0;
  // Answering No returns here with the state still set, so editing can continue.
  if (!shift && !confirmDeletion()) return;
  // The state is removed before the flow is finished. The local shared pointer keeps it alive for
  // the attributes read below.
  flows->removeWindowState(state);
  flows->finishEditingWindowState();
  if (!shift) Tracking::trackEvent(QStringLiteral("DeleteWindowState"), attributesOf(state));
  windowState_.reset();
}

void EditShortcutViewController::updateSaveButton() {
  if (!loaded()) return;
  const bool blank = SaveShortcutViewController::isBlankName(ui_->windowStateName->text());
  ui_->saveButton->setEnabled(!blank);
  ui_->saveButton->setToolTip(blank ? SaveShortcutViewController::kNameNeeded : QString());
}

QString EditShortcutViewController::deletionDetail(const QString& name, const QFont& font) {
  const QFontMetrics metrics(font);
  return QStringLiteral("“%1” and its shortcut will be removed.")
      .arg(metrics.elidedText(WindowStateNameRule::displayName(name), Qt::ElideMiddle,
                              kMaxConfirmationNameWidth));
}

bool EditShortcutViewController::confirmDeletion() {
  QMessageBox alert(QMessageBox::Critical, QStringLiteral("Paneward"), kDeleteQuestion,
                    QMessageBox::NoButton, loaded() ? view_->window() : nullptr);
  alert.setObjectName(QStringLiteral("deleteConfirmation"));
  alert.setTextFormat(Qt::PlainText);
  alert.setInformativeText(
      deletionDetail(windowState_ ? windowState_->windowStateName() : QString(), alert.font()));
  // A name is shown as it is, never read as markup.
  if (auto* detail = alert.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
    detail->setTextFormat(Qt::PlainText);
  QPushButton* yes = alert.addButton(QStringLiteral("Yes"), QMessageBox::YesRole);
  alert.addButton(QStringLiteral("No"), QMessageBox::NoRole);
  alert.setDefaultButton(yes);
  // Part of the popover, not a task of its own on the task bar.
  platform::Platform::current().workspace().keepOffTaskBar(alert.winId());
  beep();
  alert.exec();
  return alert.clickedButton() == yes;
}

void EditShortcutViewController::shortcutRecorderSetFlags(QMShortcutRecorder*,
                                                          std::uint64_t modifierFlags,
                                                          std::uint16_t keyCode) {
  if (windowState_)
    setKeyEvent(model_, windowState_,
                CarbonKeyEvent::carbonEventWithKeyCode(keyCode, modifierFlags));
}

void EditShortcutViewController::shortcutRecorderDidClearFlags(QMShortcutRecorder*, std::uint64_t,
                                                               std::uint16_t) {
  if (windowState_) setKeyEvent(model_, windowState_, nullptr);
}

// ui_ stays behind when the view is destroyed from outside, and its control pointers then dangle.
// This accessor and those below therefore test loaded(), which follows the view itself, and not
// ui_.
QLineEdit* EditShortcutViewController::windowStateName() const {
  return loaded() ? ui_->windowStateName : nullptr;
}
QMShortcutRecorder* EditShortcutViewController::shortcutRecorder() const {
  return loaded() ? ui_->shortcutRecorder : nullptr;
}
QPushButton* EditShortcutViewController::deleteButton() const {
  return loaded() ? ui_->deleteButton : nullptr;
}
QCheckBox* EditShortcutViewController::updateWindowState() const {
  return loaded() ? ui_->updateWindowState : nullptr;
}
QPushButton* EditShortcutViewController::saveButton() const {
  return loaded() ? ui_->saveButton : nullptr;
}
QPushButton* EditShortcutViewController::cancelButton() const {
  return loaded() ? ui_->cancelButton : nullptr;
}
