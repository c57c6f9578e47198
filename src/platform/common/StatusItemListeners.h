#pragma once

#include <map>
#include <memory>

#include "platform/StatusItemService.h"

namespace platform {

// The activation listeners of a status item. A subscription that outlives the list does
// nothing when it goes; listeners may subscribe or unsubscribe while they run.
class StatusItemListeners {
 public:
  StatusItemListeners() = default;
  StatusItemListeners(const StatusItemListeners&) = delete;
  StatusItemListeners& operator=(const StatusItemListeners&) = delete;

  std::unique_ptr<Subscription> add(StatusItemService::ActivationHandler handler);
  // Runs every listener subscribed now, in subscription order; one dropped by an earlier
  // listener of the same round is skipped.
  void notify(StatusItemActivation reason);
  std::size_t size() const { return handlers_->size(); }

 private:
  using Handlers = std::map<int, std::shared_ptr<StatusItemService::ActivationHandler>>;
  class ListenerSubscription;
  std::shared_ptr<Handlers> handlers_ = std::make_shared<Handlers>();
  int next_ = 1;
};

}  // namespace platform
