/*
 * Holds the code behind one shortcut: creating it, archiving it and firing it. Only the key code,
 * the modifier flags and the tag go through the archive, so an event read back has no target or
 * action until setTarget supplies them. A press arrives through invoke, which checks that target
 * and action are present and then queues the action on the main loop.
 */
#include "shortcuts/CarbonKeyEvent.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <mutex>

#include "archive/ArchiveClassRegistry.h"
#include "archive/KeyedArchiver.h"
#include "archive/KeyedUnarchiver.h"
#include "shortcuts/ShortcutText.h"
#include "system/Log.h"

std::shared_ptr<CarbonKeyEvent> CarbonKeyEvent::carbonEventWithKeyCode(
    std::uint64_t keyCode, std::uint64_t modifierFlags) {
  auto event = std::make_shared<CarbonKeyEvent>();
  event->keyCode_ = keyCode;
  event->modifierFlags_ = modifierFlags;
  return event;
}

void CarbonKeyEvent::registerArchiveClass() {
  static std::once_flag once;
  // Runs once even when several threads arrive together; the lambda lets the registry build an
  // event through initWithCoder.
  std::call_once(once, [] {
    ArchiveClassRegistry::shared().registerClass(
        QStringLiteral("CarbonKeyEvent"),
        [](KeyedUnarchiver& c) { return ArchiveValue::object(initWithCoder(c)); });
  });
}

std::shared_ptr<CarbonKeyEvent> CarbonKeyEvent::initWithCoder(KeyedUnarchiver& coder) {
  auto event = std::make_shared<CarbonKeyEvent>();
  auto number = [&](const char* key) {
    ArchiveValue v = coder.decodeObjectForKey(QLatin1String(key));
    // A null value passes this check; only a value of another type fails the coder.
    if (!v.isNull() && !v.isNumber())
      coder.failWithError(QStringLiteral("key event value for key (%1) is not a number").arg(key));
    return v;
  };
  event->keyCode_ = number("keyCode").unsignedIntegerValue();
  event->modifierFlags_ = number("modifierFlags").unsignedIntegerValue();
  event->tag_ = number("tag").integerValue();
  // One check after the three reads covers them all, so a half-read event is never returned.
  if (coder.failed()) return nullptr;
  return event;
}

QStringList CarbonKeyEvent::classChain() const {
  return {QStringLiteral("CarbonKeyEvent"), QStringLiteral("NSObject")};
}

void CarbonKeyEvent::encodeWithCoder(KeyedArchiver& coder) const {
  coder.encodeObject(ArchiveValue::unsignedInteger(keyCode_), QStringLiteral("keyCode"));
  coder.encodeObject(ArchiveValue::unsignedInteger(modifierFlags_),
                     QStringLiteral("modifierFlags"));
  coder.encodeObject(ArchiveValue::integer(tag_), QStringLiteral("tag"));
}

// Replaces target and action together; the weak pointer means that binding a target does not keep
// it alive.
void CarbonKeyEvent::setTarget(std::weak_ptr<void> target, Action action) {
  target_ = std::move(target);
  action_ = std::move(action);
}

void CarbonKeyEvent::invoke() {
  std::shared_ptr<void> target = target_.lock();
  if (!target || !action_) {
    Log::info(
        logcat::hotKeys(),
        QStringLiteral("keyCode: %1, withModifiers:%2 invoked but no target/action is available.")
            .arg(keyCode_)
            .arg(modifierFlags_));
    return;
  }
  // Never run inside the hot-key dispatch: a later turn of the main loop performs it.
  // The queued call keeps the target and the event alive until it has run.
  std::shared_ptr<CarbonKeyEvent> self = weak_from_this().lock();
  // Copied so that a later setAction or setTarget cannot change a call that is already queued.
  Action action = action_;
  QMetaObject::invokeMethod(
      QCoreApplication::instance(), [target, self, action] { action(target, self); },
      Qt::QueuedConnection);
}

QString CarbonKeyEvent::presentableKeyboardShortcut() const {
  return ShortcutText::fromKeyCode(keyCode_, modifierFlags_);
}

QString CarbonKeyEvent::displayText() const {
  return ShortcutText::displayText(keyCode_, modifierFlags_);
}
