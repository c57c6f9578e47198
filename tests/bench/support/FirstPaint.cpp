#include "FirstPaint.h"

#include <xcb/xcb.h>

#include <QtGui/qguiapplication_platform.h>
#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <cstdlib>

namespace {

// Waits until the X server has handled every request the toolkit sent so far, its drawing
// included. Nothing to wait for on other platforms.
void roundTrip() {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
  if (!connection) return;
  std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

}  // namespace

FirstPaint::FirstPaint() { QCoreApplication::instance()->installEventFilter(this); }

FirstPaint::~FirstPaint() {
  if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(this);
}

void FirstPaint::watch(QWidget* widget) {
  widget_ = widget;
  painted_ = false;
  done_.reset();
}

std::optional<FirstPaint::Clock::time_point> FirstPaint::wait(std::chrono::milliseconds timeout) {
  if (done_) return done_;
  // Sleeps between events: a busy loop would take a processor from the server.
  QEventLoop loop;
  loop_ = &loop;
  QTimer::singleShot(timeout, &loop, &QEventLoop::quit);
  loop.exec();
  loop_ = nullptr;
  return done_;
}

bool FirstPaint::eventFilter(QObject* watched, QEvent* event) {
  if (!widget_ || done_) return false;
  if (watched == widget_ && event->type() == QEvent::Paint) {
    painted_ = true;
    return false;
  }
  const bool windowEvent =
      event->type() == QEvent::Expose || event->type() == QEvent::UpdateRequest;
  if (!windowEvent || watched != widget_->windowHandle()) return false;
  // The window repaints its widgets and flushes them while it handles the event.
  watched->event(event);
  if (painted_) {
    roundTrip();
    done_ = Clock::now();
    if (loop_) loop_->quit();
  }
  return true;
}
