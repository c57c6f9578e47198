/*
 * Brings up the private desktop, the probe connection and the active test window in that order,
 * since later steps use the earlier ones; the first failure ends the start.
 */
#include "support/BenchDesktop.h"

#include <QStringList>

BenchDesktop::BenchDesktop(const QString& manager, bool tray) : desktop_(manager) {
  desktop_.setTray(tray);
}

bool BenchDesktop::start(QString* error) {
  if (!desktop_.start(error)) return false;
  probe_ = platform::x11::X11Connection::open(desktop_.display().toLocal8Bit(), error);
  if (!probe_) return false;
  windows_ = std::make_unique<platform::x11::X11Windows>(*probe_);
  // Zero stands for no window, so only a real id is activated.
  window_ =
      desktop_.startTestWindow({QStringLiteral("--geometry"), QStringLiteral("400x300+100+100")});
  if (!window_ ||
      !desktop_.activate(window_, [this] { return windows_->activeWindow() == window_; })) {
    *error = QStringLiteral("the test window never became the active window");
    return false;
  }
  return true;
}
