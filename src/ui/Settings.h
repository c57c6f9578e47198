#pragma once

#include <QObject>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "core/Preferences.h"
#include "shortcuts/QMShortcutRecorderDelegate.h"

class LaunchAgentStartupItem;
class Model;
class QCheckBox;
class QDialog;
class QLabel;
class QMShortcutRecorder;
class QWidget;

namespace Ui {
class Model;
class Settings;
}  // namespace Ui

// The settings window: start at login, the move-to-next-display shortcut, whether a window
// state's shortcut may move a window to the next display, restoring the default window
// states, the version, and the product's pages. The window is loaded from its interface
// file on first use, and its controls are filled then from the login agent and the user
// defaults; start at login, which the status menu switches too, is read again each time
// the window is shown. The controller keeps no preference of its own. Main thread only.
class Settings : public QObject, public QMShortcutRecorderDelegate {
  Q_OBJECT

 public:
  // What the window reaches of the status item controller, which lives in a layer above
  // it; each is looked up when it is used and may find no controller.
  struct Host {
    // The store the window shows and changes; none: nothing to show.
    std::shared_ptr<Model> model;
    // The controller's login agent, or none.
    std::function<std::shared_ptr<LaunchAgentStartupItem>()> launchAgentStartupItem;
    // The controller's addEventHandlers: the hot keys registered again from the store
    // and the user defaults.
    std::function<void()> addEventHandlers;
  };

  explicit Settings(Host host);
  ~Settings() override;
  Settings(const Settings&) = delete;
  Settings& operator=(const Settings&) = delete;

  // The window, loaded (and awakeFromNib run) on the first call.
  QWidget* window();
  // Shows the window, in front and active, with start at login as it is now.
  void showWindow();
  // Fills the controls when the window is loaded.
  void awakeFromNib();

  // Actions of the window's controls; the sender is not read.
  void startupItem(QObject* sender);
  void allowStateShortuctMoveWindow(QObject* sender);
  void restoreDefaultWindowStates(QObject* sender);
  void feedback(QObject* sender);
  void faq(QObject* sender);
  void website(QObject* sender);

  // The move-to-next-display shortcut, stored in the user defaults and registered at once.
  void shortcutRecorderDidClearFlags(QMShortcutRecorder* recorder, std::uint64_t modifierFlags,
                                     std::uint16_t keyCode) override;
  void shortcutRecorderSetFlags(QMShortcutRecorder* recorder, std::uint64_t modifierFlags,
                                std::uint16_t keyCode) override;

  // The controls; none before the window is loaded.
  QCheckBox* startupItem() const;
  QMShortcutRecorder* shortcutRecorder() const;
  QCheckBox* allowMoveWindow() const;
  QLabel* versionField() const;

 private:
  // Writes the move shortcut's keys, shows the stored shortcut again when that failed, and
  // registers the hot keys again.
  // Records the move shortcut, or removes it when `keyCode` is none.
  void storeMoveShortcut(std::optional<std::uint64_t> keyCode, std::uint64_t modifiers);
  void showStoredAllowMoveWindow();
  void showStoredMoveShortcut();

  Host host_;
  std::unique_ptr<QDialog> window_;
  std::unique_ptr<Ui::Settings> ui_;
  QPointer<QCheckBox> startupItem_;
  QPointer<QMShortcutRecorder> shortcutRecorder_;
  QPointer<QCheckBox> allowMoveWindow_;
  QPointer<QLabel> versionField_;
};
