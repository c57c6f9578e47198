#include "shortcuts/CarbonKeyEvent.h"

#include <QCoreApplication>
#include <QMetaObject>

#include "shortcuts/ShortcutText.h"
#include "system/Log.h"

std::shared_ptr<CarbonKeyEvent> CarbonKeyEvent::carbonEventWithKeyCode(std::uint64_t keyCode,
                                                                     std::uint64_t modifierFlags) {
  auto event = std::make_shared<CarbonKeyEvent>();
  event->keyCode_ = keyCode;
  event->modifierFlags_ = modifierFlags;
  return event;
}

void CarbonKeyEvent::setTarget(std::weak_ptr<void> target, Action action) {
  target_ = std::move(target);
  action_ = std::move(action);
}

void CarbonKeyEvent::invoke() {
  std::shared_ptr<void> target = target_.lock();
  if (!target || !action_) {
    Log::info(QStringLiteral("keyCode: %1, withModifiers:%2 invoked but no target/action is available.")
                  .arg(keyCode_)
                  .arg(modifierFlags_));
    return;
  }
  // Never run inside the hot-key dispatch: a later turn of the main loop performs it.
  // The queued call keeps the target and the event alive until it has run.
  std::shared_ptr<CarbonKeyEvent> self = weak_from_this().lock();
  Action action = action_;
  QMetaObject::invokeMethod(
      QCoreApplication::instance(), [target, self, action] { action(target, self); },
      Qt::QueuedConnection);
}

QString CarbonKeyEvent::presentableKeyboardShortcut() const {
  return ShortcutText::fromKeyCode(keyCode_, modifierFlags_);
}
