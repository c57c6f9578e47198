#include "ui/Settings.h"

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QMetaObject>
#include <QPushButton>
#include <QUrl>

#include "core/Model.h"
#include "platform/Platform.h"
#include "shortcuts/QMShortcutRecorder.h"
#include "system/LaunchAgentStartupItem.h"
#include "system/Tracking.h"
#include "ui/ShortcutAvailability.h"
#include "ui/ShortcutNoticeLabel.h"
#include "ui_Settings.h"

namespace {

void openUrl(const QString& address) {
  platform::Platform::current().workspace().openUrl(QUrl(address));
}

// A desktop notification about starting at login.
void tell(const QString& notice) {
  platform::Platform::current().notifications().notify(
      {QStringLiteral("start-at-login"), QStringLiteral("Paneward"), notice}, {});
}

}  // namespace

Settings::Settings(Host host) : host_(std::move(host)) {}

Settings::~Settings() = default;

QCheckBox* Settings::startupItem() const { return startupItem_; }
QMShortcutRecorder* Settings::shortcutRecorder() const { return shortcutRecorder_; }
QCheckBox* Settings::allowMoveWindow() const { return allowMoveWindow_; }
QLabel* Settings::versionField() const { return versionField_; }

QWidget* Settings::window() {
  if (window_) return window_.get();
  window_ = std::make_unique<QDialog>();
  ui_ = std::make_unique<Ui::Settings>();
  ui_->setupUi(window_.get());
  startupItem_ = ui_->startupItem;
  shortcutRecorder_ = ui_->shortcutRecorder;
  allowMoveWindow_ = ui_->allowMoveWindow;
  versionField_ = ui_->versionField;
  // The actions answer the user's clicks, not the check marks set while loading.
  connect(ui_->startupItem, &QCheckBox::clicked, this, [this] { startupItem(ui_->startupItem); });
  connect(ui_->allowMoveWindow, &QCheckBox::clicked, this,
          [this] { allowStateShortuctMoveWindow(ui_->allowMoveWindow); });
  connect(ui_->restoreDefaultWindowStatesButton, &QPushButton::clicked, this,
          [this] { restoreDefaultWindowStates(ui_->restoreDefaultWindowStatesButton); });
  connect(ui_->feedbackLink, &QLabel::linkActivated, this, [this] { feedback(ui_->feedbackLink); });
  connect(ui_->faqLink, &QLabel::linkActivated, this, [this] { faq(ui_->faqLink); });
  connect(ui_->websiteLink, &QLabel::linkActivated, this, [this] { website(ui_->websiteLink); });
  // The version reads as a quiet footnote.
  ui_->versionField->setForegroundRole(QPalette::PlaceholderText);
  // A preference changed elsewhere (the status menu, a script, another window) shows here.
  if (const std::shared_ptr<Model>& model = host_.model) {
    connect(&model->preferences(), &Preferences::changed, this, [this](const QString& key) {
      if (key == QLatin1String(AllowMoveWindow)) {
        showStoredAllowMoveWindow();
      } else if (key == QLatin1String(MoveToNextWindowKeyEventKeyCode) ||
                 key == QLatin1String(MoveToNextWindowKeyEventKeyModifiers) ||
                 key == QLatin1String(ShortcutSymbols)) {
        // After the recorder is done with a change it made itself.
        QMetaObject::invokeMethod(this, &Settings::showStoredMoveShortcut, Qt::QueuedConnection);
      }
    });
  }
  awakeFromNib();
  return window_.get();
}

void Settings::showWindow() {
  QWidget* shown = window();
  // The status menu switches the login agent too; the other controls change only here.
  if (startupItem_ && host_.launchAgentStartupItem) {
    const std::shared_ptr<LaunchAgentStartupItem> agent = host_.launchAgentStartupItem();
    // setChecked() does not emit clicked, so this refresh cannot install or remove the agent.
    // Without an agent the box is cleared.
    startupItem_->setChecked(agent && agent->isInstalled());
  }
  shown->show();
  shown->raise();
  shown->activateWindow();
}

void Settings::awakeFromNib() {
  const std::shared_ptr<LaunchAgentStartupItem> agent =
      host_.launchAgentStartupItem ? host_.launchAgentStartupItem() : nullptr;
  if (startupItem_) startupItem_->setChecked(agent && agent->isInstalled());

  if (shortcutRecorder_) {
    shortcutRecorder_->setDelegate(this);
    // The move shortcut needs a modifier: a plain key would take that key from every
    // application.
    shortcutRecorder_->setRequiresModifierFlags(true);
    if (!shortcutRecorder_->property("noticeShown").toBool()) {
      new ShortcutNoticeLabel(shortcutRecorder_);
      shortcutRecorder_->setProperty("noticeShown", true);
    }
    shortcutRecorder_->setCombinationCheck([this](std::uint16_t keyCode, std::uint64_t flags) {
      return ShortcutAvailability::moveShortcutVerdict(platform::Platform::current().keyGrabs(),
                                                       host_.model, keyCode, flags);
    });
  }

  const std::shared_ptr<Model>& model = host_.model;
  if (shortcutRecorder_ && model && model->moveToNextWindowKeyEvent()) {
    const Preferences& preferences = model->preferences();
    shortcutRecorder_->setKeyCode(
        static_cast<std::int64_t>(preferences.moveToNextWindowKeyCode().value_or(0)),
        preferences.moveToNextWindowKeyModifiers());
  }

  platform::ApplicationIdentity& identity = platform::Platform::current().identity();
  if (versionField_) {
    versionField_->setText(
        QStringLiteral("Version: %1.%2").arg(identity.version(), identity.buildNumber()));
  }

  showStoredAllowMoveWindow();
}

void Settings::showStoredAllowMoveWindow() {
  const std::shared_ptr<Model>& model = host_.model;
  if (allowMoveWindow_)
    allowMoveWindow_->setChecked(model &&
                                 model->allowWindowStateShortcutsToMoveWindowNextDisplay());
}

// Qt switches the box before it emits clicked, so isChecked() is already the state the user wants.
// After a failed attempt the box may differ from the agent until showWindow() reads isInstalled()
// again.
void Settings::startupItem(QObject* /*sender*/) {
  const std::shared_ptr<LaunchAgentStartupItem> agent =
      host_.launchAgentStartupItem ? host_.launchAgentStartupItem() : nullptr;
  // The check box stays as the user left it, whatever the outcome.
  if (startupItem_ && startupItem_->isChecked()) {
    // Tracked before the attempt and even without an agent, so the event counts requests, not
    // successes.
    Tracking::trackEvent(QStringLiteral("InstallStartupItem"));
    if (agent) agent->install();
  } else {
    Tracking::trackEvent(QStringLiteral("RemoveStartupItem"));
    if (agent) agent->uninstall();
  }
  if (agent && !agent->lastError().isEmpty())
    tell(QStringLiteral("Start at login: %1").arg(agent->lastError()));
}

void Settings::allowStateShortuctMoveWindow(QObject* /*sender*/) {
  const bool on = allowMoveWindow_ && allowMoveWindow_->isChecked();
  if (const std::shared_ptr<Model>& model = host_.model) {
    // A write that failed (and was told) leaves the box showing what is stored.
    if (!model->setAllowsMoveWindow(on) && allowMoveWindow_)
      allowMoveWindow_->setChecked(model->allowWindowStateShortcutsToMoveWindowNextDisplay());
  }
  Tracking::trackEvent(QStringLiteral("AllowShortcutToMoveDisplays"),
                       {{QStringLiteral("State"), QString::asprintf("%ld", on ? 1L : 0L)}});
}

void Settings::restoreDefaultWindowStates(QObject* /*sender*/) {
  // The restored states' hot keys follow at the next installation.
  if (host_.model) host_.model->restoreDefaultWindowStates();
  Tracking::trackEvent(QStringLiteral("RestoreDefaultWindowStates"));
}

void Settings::feedback(QObject* /*sender*/) {
  Tracking::trackEvent(QStringLiteral("PreferencesFeedback"));
  openUrl(QStringLiteral(PANEWARD_FEEDBACK_URL));
}

void Settings::faq(QObject* /*sender*/) {
  Tracking::trackEvent(QStringLiteral("PreferencesFAQ"));
  // The fragment is joined to the address by the compiler, so PANEWARD_PRODUCT_URL has to be a
  // string literal.
  openUrl(QStringLiteral(PANEWARD_PRODUCT_URL "#faq"));
}

void Settings::website(QObject* /*sender*/) {
  Tracking::trackEvent(QStringLiteral("PreferencesWebsite"));
  openUrl(QStringLiteral(PANEWARD_PRODUCT_URL));
}

void Settings::shortcutRecorderDidClearFlags(QMShortcutRecorder* /*recorder*/,
                                             std::uint64_t /*modifierFlags*/,
                                             std::uint16_t /*keyCode*/) {
  storeMoveShortcut(std::nullopt, 0);
}

void Settings::shortcutRecorderSetFlags(QMShortcutRecorder* /*recorder*/,
                                        std::uint64_t modifierFlags, std::uint16_t keyCode) {
  storeMoveShortcut(keyCode, modifierFlags);
}

void Settings::storeMoveShortcut(std::optional<std::uint64_t> keyCode, std::uint64_t modifiers) {
  const std::shared_ptr<Model>& model = host_.model;
  // The preferences tell the user of a failed write (the application delegate shows it).
  if (model && !model->preferences().setMoveToNextWindowShortcut(keyCode, modifiers)) {
    // The recorder changes its own fields after telling its delegate: the stored shortcut
    // is shown once it is done.
    QMetaObject::invokeMethod(this, &Settings::showStoredMoveShortcut, Qt::QueuedConnection);
  }
  if (host_.addEventHandlers) host_.addEventHandlers();
}

void Settings::showStoredMoveShortcut() {
  const std::shared_ptr<Model>& model = host_.model;
  // A recording under way shows its own state; its end stores again.
  if (!shortcutRecorder_ || !model || shortcutRecorder_->isRecording()) return;
  if (model->moveToNextWindowKeyEvent()) {
    const Preferences& preferences = model->preferences();
    shortcutRecorder_->setKeyCode(
        static_cast<std::int64_t>(preferences.moveToNextWindowKeyCode().value_or(0)),
        preferences.moveToNextWindowKeyModifiers());
  } else {
    shortcutRecorder_->clear();
  }
}
