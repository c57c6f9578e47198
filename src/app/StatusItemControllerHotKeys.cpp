// Which shortcuts are registered: the states of the tracked application over the global
// states over the default states, then the move-to-next-display shortcut over them all.

#include <QAction>
#include <QKeySequence>
#include <map>

#include "app/ShortcutMenu.h"
#include "app/StatusItemController.h"
#include "core/Model.h"
#include "core/WindowState.h"
#include "platform/KeyboardLayout.h"
#include "shortcuts/CarbonEventManager.h"
#include "shortcuts/CarbonKeyEvent.h"
#include "shortcuts/ShortcutText.h"
#include "system/Tracking.h"

QKeySequence StatusItemController::keyEquivalent(std::uint64_t keyCode, std::uint64_t modifiers) {
  return ShortcutText::keySequence(keyCode, modifiers);
}

void StatusItemController::setupCarbonEventManager() {
  // The registered set is always derived from the store, never restored from the defaults.
  if (const std::shared_ptr<CarbonEventManager> registry = CarbonEventManager::sharedManager())
    registry->setWritesToDefaults(false);
}

void StatusItemController::addEventHandlers() {
  const std::shared_ptr<CarbonEventManager> registry = CarbonEventManager::sharedManager();
  if (!registry) return;
  registry->removeAllEvents();
  if (!model_) return;

  // One state per shortcut: a later list, and a later state within a list, wins.
  std::map<std::uint64_t, std::shared_ptr<WindowState>> table;
  const auto enter = [&table](const WindowStateListView& list) {
    if (!list) return;
    for (const std::shared_ptr<WindowState>& state : *list) {
      if (!state) continue;
      const std::shared_ptr<CarbonKeyEvent>& event = state->keyEvent();
      table[event ? CarbonEventManager::keyForKeyCode(event->keyCode(), event->modifierFlags())
                  : 0] = state;
    }
  };
  enter(model_->defaultWindowStates());
  enter(model_->globalWindowStates());
  if (currentApplication_)
    enter(model_->windowStatesForAppBundleId(currentApplication_->bundleIdentifier));
  for (const auto& entry : table) entry.second->installKeyEvent();

  // Registered last, so it takes the hot key from a state with the same shortcut.
  const std::shared_ptr<CarbonKeyEvent> move = model_->moveToNextWindowKeyEvent();
  QKeySequence equivalent;
  QString text;
  if (move) {
    const std::weak_ptr<StatusItemController> weak = weak_from_this();
    move->setTarget(
        weak, [](const std::shared_ptr<void>& target, const std::shared_ptr<CarbonKeyEvent>&) {
          static_cast<StatusItemController*>(target.get())->moveToNextDisplay();
        });
    registry->addCarbonKeyEvent(move);
    const Preferences& preferences = model_->preferences();
    // The menu item shows the low 16 bits of the stored key code, as the recorder gives.
    const std::uint64_t keyCode = preferences.moveToNextWindowKeyCode().value_or(0) & 0xFFFF;
    const std::uint64_t modifiers = preferences.moveToNextWindowKeyModifiers();
    equivalent = keyEquivalent(keyCode, modifiers);
    text = ShortcutText::displayText(keyCode, modifiers);
  }
  ShortcutMenu::setShortcut(moveToNextDisplayItem_, equivalent, text);
}

bool StatusItemController::addWindowState(const std::shared_ptr<WindowState>& state) {
  return model_ && model_->addWindowState(state);
}

void StatusItemController::removeWindowState(const std::shared_ptr<WindowState>& state) {
  Tracking::trackEvent(QStringLiteral("RemoveWindowState"),
                       state ? state->attributesForTracking() : QVariantMap());
  if (model_) model_->removeWindowState(state);
  addEventHandlers();
}
