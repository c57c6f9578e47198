// A window state's shortcut: binding it to the state and to the hot-key registry, and
// what a press does.

#include "core/WindowState.h"
#include "shortcuts/CarbonEventManager.h"
#include "shortcuts/CarbonKeyEvent.h"

namespace {

// Set by the running application; the core cannot reach the application above it.
WindowState::KeyEventHandler& keyEventHandler() {
  static WindowState::KeyEventHandler handler;
  return handler;
}

}  // namespace

void WindowState::setKeyEventHandler(KeyEventHandler handler) {
  keyEventHandler() = std::move(handler);
}

void WindowState::installKeyEvent() {
  if (!keyEvent_) return;
  const std::shared_ptr<WindowState> self = weak_from_this().lock();
  if (!self) return;
  keyEvent_->setTarget(self, &WindowState::onKeyEvent);
  if (const std::shared_ptr<CarbonEventManager> registry = CarbonEventManager::sharedManager())
    registry->addCarbonKeyEvent(keyEvent_);
}

void WindowState::uninstallKeyEvent() {
  if (!keyEvent_) return;
  if (const std::shared_ptr<CarbonEventManager> registry = CarbonEventManager::sharedManager())
    registry->removeCarbonKeyEvent(keyEvent_);
}

void WindowState::onKeyEvent(const std::shared_ptr<CarbonKeyEvent>&) {
  // A copy: the handler may replace itself.
  const KeyEventHandler handler = keyEventHandler();
  if (!handler) return;
  if (const std::shared_ptr<WindowState> self = weak_from_this().lock()) handler(self);
}
