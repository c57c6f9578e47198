/*
 * Narrows the application's key presses to Escape on its way to the focused widget of the view's
 * window, and runs the stored callback when no control there claims the key.
 */
#include "ui/PopoverKeyMonitor.h"

#include <QCoreApplication>
#include <QKeyEvent>

PopoverKeyMonitor::PopoverKeyMonitor(QWidget* view, std::function<void()> escape)
    : view_(view), escape_(std::move(escape)) {
  if (QCoreApplication* application = QCoreApplication::instance())
    application->installEventFilter(this);
}

PopoverKeyMonitor::~PopoverKeyMonitor() = default;

bool PopoverKeyMonitor::eventFilter(QObject* watched, QEvent* event) {
  // Qt also sends key presses to its QWindow objects; the isWidgetType() test drops those and
  // makes the cast below valid. A destroyed view reads as null.
  if (event->type() != QEvent::KeyPress || !view_ || !watched->isWidgetType())
    return QObject::eventFilter(watched, event);
  QWidget* const window = view_->window();
  auto* const target = static_cast<QWidget*>(watched);
  if (target->window() != window) return false;
  // A key the focused control ignored travels on to its parents; the monitor looks at it
  // once, on its way to the first of them.
  QWidget* const focus = window->focusWidget();
  if (target != (focus ? focus : window)) return false;
  auto* const key = static_cast<QKeyEvent*>(event);
  if (key->key() != Qt::Key_Escape) return false;
  if (focus) {
    QKeyEvent offer(QEvent::ShortcutOverride, key->key(), key->modifiers(), key->nativeScanCode(),
                    key->nativeVirtualKey(), key->nativeModifiers(), key->text(),
                    key->isAutoRepeat(), key->count());
    // Events are created accepted, so without this a control that does nothing would seem to claim
    // Escape.
    offer.ignore();
    QCoreApplication::sendEvent(focus, &offer);
    if (offer.isAccepted()) return false;
  }
  if (escape_) escape_();
  return true;
}
