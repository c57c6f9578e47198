#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>

// The key-down monitor of one popover: an event filter on the whole application that sees
// each key press before the popover's controls do. A press meant for another window goes
// on untouched. Escape is first offered to the popover's focused control as a shortcut
// override; a control that claims it (a recording shortcut recorder) gets it as usual,
// otherwise `escape` runs and the key goes no further. Every other key goes on untouched.
class PopoverKeyMonitor : public QObject {
 public:
  // Installs itself on the running application; it goes when destroyed.
  PopoverKeyMonitor(QWidget* view, std::function<void()> escape);
  ~PopoverKeyMonitor() override;
  PopoverKeyMonitor(const PopoverKeyMonitor&) = delete;
  PopoverKeyMonitor& operator=(const PopoverKeyMonitor&) = delete;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QPointer<QWidget> view_;
  std::function<void()> escape_;
};
