/*
 * Lets a test click the status item and read its menu and position. Clicks and geometry both
 * require the item to be visible and a host to be available.
 */
#include "platform/sim/SimStatusItem.h"

#include <QAction>
#include <QMenu>

namespace platform::sim {

SimStatusItem::SimStatusItem() = default;
SimStatusItem::~SimStatusItem() = default;

bool SimStatusItem::click(StatusItemActivation reason) {
  if (!visible_ || !available_) return false;
  listeners_.notify(reason);
  return true;
}

QStringList SimStatusItem::menuActionTexts() const {
  QStringList texts;
  // The guarded pointer also becomes null when the menu is deleted elsewhere.
  if (!menu_) return texts;
  for (const QAction* action : menu_->actions()) {
    texts << (action->isSeparator() ? QString() : action->text());
  }
  return texts;
}

std::optional<Rect> SimStatusItem::geometry() {
  if (!visible_ || !available_) return std::nullopt;
  // May itself be empty, when the host reports no position.
  return hostGeometry_;
}

std::unique_ptr<Subscription> SimStatusItem::subscribeActivations(ActivationHandler handler) {
  return listeners_.add(std::move(handler));
}

}  // namespace platform::sim
