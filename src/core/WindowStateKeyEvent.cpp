// A window state's shortcut: binding it to the state and to the hot-key registry, and
// what a press does.

#include "core/WindowState.h"
#include "shortcuts/CarbonEventManager.h"
#include "shortcuts/CarbonKeyEvent.h"

void WindowState::installKeyEvent(CarbonEventManager& registry, KeyEventHandler pressed) {
  if (!keyEvent_) return;
  const std::shared_ptr<WindowState> self = weak_from_this().lock();
  if (!self) return;
  pressed_ = std::move(pressed);
  keyEvent_->setTarget(self, &WindowState::onKeyEvent);
  registry.addCarbonKeyEvent(keyEvent_);
}

void WindowState::uninstallKeyEvent(CarbonEventManager& registry) {
  if (!keyEvent_) return;
  registry.removeCarbonKeyEvent(keyEvent_);
}

void WindowState::onKeyEvent(const std::shared_ptr<CarbonKeyEvent>&) {
  // A copy: the handler may install the state again.
  const KeyEventHandler handler = pressed_;
  if (!handler) return;
  if (const std::shared_ptr<WindowState> self = weak_from_this().lock()) handler(self);
}
