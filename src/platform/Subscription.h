#pragma once

namespace platform {

// Keeps a subscription alive; dropping it ends the subscription.
class Subscription {
 public:
  virtual ~Subscription() = default;
};

}  // namespace platform
