/*
 * Keeps handlers in a shared map that subscriptions refer to weakly, so either side may go first.
 */
#include "platform/common/StatusItemListeners.h"

#include <vector>

namespace platform {

class StatusItemListeners::ListenerSubscription : public Subscription {
 public:
  ListenerSubscription(std::weak_ptr<Handlers> handlers, int id)
      : handlers_(std::move(handlers)), id_(id) {}
  ~ListenerSubscription() override {
    if (auto handlers = handlers_.lock()) handlers->erase(id_);
  }

 private:
  std::weak_ptr<Handlers> handlers_;
  int id_;
};

std::unique_ptr<Subscription> StatusItemListeners::add(
    StatusItemService::ActivationHandler handler) {
  // Ids only grow, so the map's key order is the subscription order.
  const int id = next_++;
  (*handlers_)[id] = std::make_shared<StatusItemService::ActivationHandler>(std::move(handler));
  return std::make_unique<ListenerSubscription>(handlers_, id);
}

void StatusItemListeners::notify(StatusItemActivation reason) {
  // The list may be gone by the end of a listener (its owner deleted): hold it.
  const std::shared_ptr<Handlers> handlers = handlers_;
  // A snapshot of ids, since listeners may change the map; one added during this round waits for
  // the next.
  std::vector<int> ids;
  for (const auto& [id, handler] : *handlers) ids.push_back(id);
  for (const int id : ids) {
    const auto it = handlers->find(id);
    if (it == handlers->end()) continue;
    // Keeps the handler alive while it runs, even if it drops its own subscription.
    const std::shared_ptr<StatusItemService::ActivationHandler> handler = it->second;
    if (*handler) (*handler)(reason);
  }
}

}  // namespace platform
