#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <memory>

#include "geometry/Rect.h"
#include "shortcuts/QMShortcutRecorderDelegate.h"
#include "system/ViewController.h"

class PopoverKeyMonitor;
class QFont;
class QCheckBox;
class QLineEdit;
class Model;
class QMShortcutRecorder;
class QPushButton;
class WindowState;
class WindowStateFlowDelegate;

namespace Ui {
class EditShortcutViewController;
}

// The content of the edit popover: rename a saved state, record or clear its shortcut,
// replace its saved frame by a fresh capture of the focused window, or delete it. Its
// layout comes from the interface file "EditShortcutViewController". The shortcut changes
// on the stored state the moment it is recorded; the name and the frame wait for Save.
// Main thread only.
class EditShortcutViewController : public QObject,
                                   public ViewController,
                                   public QMShortcutRecorderDelegate {
  Q_OBJECT

 public:
  static inline const QString kDeleteQuestion =
      QStringLiteral("Are you sure you want to delete this window state?");

  // The informative text of the delete confirmation: names the state (elided in its middle
  // when long, the placeholder when blank).
  static QString deletionDetail(const QString& name, const QFont& font);

  // `flows` (the status item's controller) is held weakly.
  // Edits go through `model`, which tells its listeners; without one (a state of no store)
  // they change the state directly.
  explicit EditShortcutViewController(std::weak_ptr<WindowStateFlowDelegate> flows,
                                      std::shared_ptr<Model> model = nullptr);
  ~EditShortcutViewController() override;
  EditShortcutViewController(const EditShortcutViewController&) = delete;
  EditShortcutViewController& operator=(const EditShortcutViewController&) = delete;

  QWidget* view() override;
  void viewDidLoad();
  void setupUI();
  void setupEventMonitor();

  // One edit flow, in this order: the state (the form shows its name and shortcut; the
  // re-capture check box stays as the user left it), then the fresh capture.
  void setWindowState(std::shared_ptr<WindowState> state);
  void setNewOriginalWindowRect(const Rect& rect) { newOriginalWindowRect_ = rect; }
  void setNewQuartzDisplayBounds(const Rect& bounds) { newQuartzDisplayBounds_ = bounds; }

  // The actions of the buttons. Delete asks first, unless Shift is held.
  void save();
  void cancel();
  void deleteWindowState();

  void shortcutRecorderSetFlags(QMShortcutRecorder* recorder, std::uint64_t modifierFlags,
                                std::uint16_t keyCode) override;
  void shortcutRecorderDidClearFlags(QMShortcutRecorder* recorder, std::uint64_t modifierFlags,
                                     std::uint16_t keyCode) override;

  // The controls of the loaded view; none before it loads and after it is gone.
  QLineEdit* windowStateName() const;
  QMShortcutRecorder* shortcutRecorder() const;
  QPushButton* deleteButton() const;
  QCheckBox* updateWindowState() const;
  QPushButton* saveButton() const;
  QPushButton* cancelButton() const;

  const std::shared_ptr<WindowState>& windowState() const { return windowState_; }
  const Rect& newOriginalWindowRect() const { return newOriginalWindowRect_; }
  const Rect& newQuartzDisplayBounds() const { return newQuartzDisplayBounds_; }
  const PopoverKeyMonitor* eventMonitor() const { return eventMonitor_.get(); }

 private:
  std::shared_ptr<Model> model_;
  // Runs the delete confirmation; true for Yes.
  bool confirmDeletion();
  void updateSaveButton();
  bool loaded() const { return !view_.isNull(); }

  std::weak_ptr<WindowStateFlowDelegate> flows_;
  QPointer<QWidget> view_;
  std::unique_ptr<Ui::EditShortcutViewController> ui_;
  std::shared_ptr<WindowState> windowState_;
  Rect newOriginalWindowRect_;
  Rect newQuartzDisplayBounds_;
  std::unique_ptr<PopoverKeyMonitor> eventMonitor_;
};
