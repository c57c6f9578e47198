#pragma once

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <memory>

#include "platform/ClockTimer.h"
#include "shortcuts/QMShortcutRecorderDelegate.h"
#include "system/ViewController.h"

class ImageView;
class PopoverKeyMonitor;
class QButtonGroup;
class QCheckBox;
class QLineEdit;
class Model;
class QMShortcutRecorder;
class QPushButton;
class QRadioButton;
class WindowState;
class WindowStateFlowDelegate;

namespace Ui {
class SaveShortcutViewController;
}

// The content of the save popover: the name of the state being saved, whether it applies
// to the captured application only or to all, whether it prefers its display, and its
// shortcut. Its layout comes from the interface file "SaveShortcutViewController". Save
// hands the completed state to the flow's controller, Cancel drops it, and Escape closes
// the popover without a word to the store. Main thread only.
class SaveShortcutViewController : public QObject,
                                   public ViewController,
                                   public QMShortcutRecorderDelegate {
  Q_OBJECT

 public:
  // Why Save is off: the tooltip it has while the name is blank.
  static inline const QString kNameNeeded =
      QStringLiteral("Type a name for the window state to save it.");

  // `flows` (the status item's controller) is held weakly.
  // `model` (may be none) is what the shortcut field checks a combination against.
  explicit SaveShortcutViewController(std::weak_ptr<WindowStateFlowDelegate> flows,
                                      std::shared_ptr<Model> model = nullptr);
  ~SaveShortcutViewController() override;
  SaveShortcutViewController(const SaveShortcutViewController&) = delete;
  SaveShortcutViewController& operator=(const SaveShortcutViewController&) = delete;

  // Loads the interface file on the first call, then viewDidLoad.
  QWidget* view() override;
  void viewDidLoad();
  // This controller is the recorder's delegate; a key without modifiers is a shortcut too.
  void setupUI();
  void setupEventMonitor();

  // One save flow, in this order: a clear form, then the captured application and state.
  void reset();
  void setApplicationName(const QString& name);
  // Shown at 16 × 16 points.
  void setApplicationImage(const QImage& image);
  // A fresh capture replaces the state being saved; the form keeps what the user entered,
  // the shortcut the recorder shows included.
  void setWindowState(std::shared_ptr<WindowState> state);

  // The actions of the buttons and the scope buttons.
  void save();
  void cancel();
  void onActiveForAppOnly();
  void onActiveForAll();
  void onActiveContextChange();
  void updateTooltips();

  void shortcutRecorderSetFlags(QMShortcutRecorder* recorder, std::uint64_t modifierFlags,
                                std::uint16_t keyCode) override;
  void shortcutRecorderDidClearFlags(QMShortcutRecorder* recorder, std::uint64_t modifierFlags,
                                     std::uint16_t keyCode) override;

  // The controls of the loaded view; none before it loads and after it is gone.
  ImageView* imageView() const;
  QButtonGroup* activeContext() const;
  QRadioButton* forAppOnly() const;
  QRadioButton* forAllApplications() const;
  QCheckBox* prefersDisplay() const;
  QLineEdit* windowStateName() const;
  QMShortcutRecorder* shortcutRecorder() const;
  ImageView* windowStateImage() const;
  QPushButton* saveButton() const;
  QPushButton* cancelButton() const;

  // Whether a name shows nothing (empty, white space or invisible formatting only), which
  // neither popover saves: their Save buttons are off meanwhile.
  static bool isBlankName(const QString& name);

  const std::shared_ptr<WindowState>& windowState() const { return windowState_; }
  const QString& appName() const { return appName_; }
  const PopoverKeyMonitor* eventMonitor() const { return eventMonitor_.get(); }
  // Whether an updateTooltips is scheduled.
  bool isTooltipUpdatePending() const { return tooltipTimer_.isActive(); }

 private:
  std::shared_ptr<Model> model_;
  void scheduleTooltipUpdate();
  void updateSaveButton();
  void showWindowStateImage();
  bool loaded() const { return !view_.isNull(); }

  std::weak_ptr<WindowStateFlowDelegate> flows_;
  QPointer<QWidget> view_;
  std::unique_ptr<Ui::SaveShortcutViewController> ui_;
  std::shared_ptr<WindowState> windowState_;
  std::unique_ptr<PopoverKeyMonitor> eventMonitor_;
  QString appName_;
  platform::ClockTimer tooltipTimer_;
};
