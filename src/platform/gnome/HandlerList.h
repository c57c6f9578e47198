#pragma once

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "platform/Subscription.h"

namespace platform::gnome {

// Handlers of one kind of notice, each kept alive by the subscription add() answers. A
// subscription that outlives the list does nothing when it goes; a handler may subscribe
// or unsubscribe while the list runs.
template <typename... Args>
class HandlerList {
 public:
  using Handler = std::function<void(Args...)>;

  std::unique_ptr<Subscription> add(Handler handler) {
    const int id = next_++;
    handlers_->emplace(id, std::make_shared<Handler>(std::move(handler)));
    return std::make_unique<Entry>(handlers_, id);
  }
  // Runs every handler subscribed now; one dropped by an earlier handler is skipped.
  void notify(Args... args) {
    std::vector<std::pair<int, std::shared_ptr<Handler>>> now(handlers_->begin(), handlers_->end());
    for (const auto& [id, handler] : now) {
      if (handlers_->count(id)) (*handler)(args...);
    }
  }
  bool empty() const { return handlers_->empty(); }

 private:
  using Map = std::map<int, std::shared_ptr<Handler>>;
  class Entry : public Subscription {
   public:
    Entry(const std::shared_ptr<Map>& handlers, int id) : handlers_(handlers), id_(id) {}
    ~Entry() override {
      if (auto handlers = handlers_.lock()) handlers->erase(id_);
    }

   private:
    std::weak_ptr<Map> handlers_;
    int id_;
  };

  std::shared_ptr<Map> handlers_ = std::make_shared<Map>();
  int next_ = 1;
};

}  // namespace platform::gnome
