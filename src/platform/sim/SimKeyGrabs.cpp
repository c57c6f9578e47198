/*
 * Simulates grabbing key combinations and telling subscribers when a grabbed one is pressed. grab
 * decides by the held combinations and missing keys a test has set, and press reaches the
 * subscribers only for combinations in the grab list. Press and mapping handlers sit in a shared
 * block, which each subscription refers to weakly and leaves when dropped.
 */
#include "platform/sim/SimKeyGrabs.h"

#include <algorithm>
#include <functional>

namespace platform::sim {

// A subscription: dropping it takes its handler out.
class SimKeyGrabs::Entry : public Subscription {
 public:
  using Erase = std::function<void(Handlers&)>;
  Entry(const std::shared_ptr<Handlers>& handlers, Erase erase)
      : handlers_(handlers), erase_(std::move(erase)) {}
  ~Entry() override {
    if (const std::shared_ptr<Handlers> h = handlers_.lock()) erase_(*h);
  }

 private:
  std::weak_ptr<Handlers> handlers_;
  Erase erase_;
};

SimKeyGrabs::SimKeyGrabs() = default;
SimKeyGrabs::~SimKeyGrabs() = default;

void SimKeyGrabs::holdByOtherApplication(KeyCombination combination, bool held) {
  if (held) {
    held_.insert(combination);
  } else {
    held_.erase(combination);
    // An instance's hold cannot outlast the hold itself, so heldByInstance_ stays a subset of
    // held_.
    heldByInstance_.erase(combination);
  }
}

void SimKeyGrabs::holdByRunningInstance(KeyCombination combination, bool held) {
  holdByOtherApplication(combination, held);
  if (held) heldByInstance_.insert(combination);
}

void SimKeyGrabs::setKeyMissing(std::uint32_t keyCode, bool missing) {
  if (missing) {
    missingKeys_.insert(keyCode);
  } else {
    missingKeys_.erase(keyCode);
  }
}

bool SimKeyGrabs::press(KeyCombination combination) {
  if (!isGrabbed(combination)) return false;
  // A snapshot: a handler may subscribe or unsubscribe.
  const std::shared_ptr<Handlers> handlers = handlers_;
  // The local shared pointer keeps the handlers alive even if one of them destroys this service,
  // and the copy keeps the loop valid while the map changes.
  const auto presses = handlers->presses;
  for (const auto& [id, handler] : presses) {
    // A handler unsubscribed earlier in this round is not called.
    if (handlers->presses.count(id)) handler(combination);
  }
  return true;
}

bool SimKeyGrabs::isGrabbed(KeyCombination combination) const {
  return std::find(grabs_.begin(), grabs_.end(), combination) != grabs_.end();
}

void SimKeyGrabs::changeMapping() {
  const std::shared_ptr<Handlers> handlers = handlers_;
  const auto mapping = handlers->mapping;
  for (const auto& [id, handler] : mapping) {
    if (handlers->mapping.count(id)) handler();
  }
}

GrabResult SimKeyGrabs::grab(KeyCombination combination) {
  // Grabbing again succeeds without a second entry, so one release is enough. It comes before the
  // refusals, so a combination marked held after it was grabbed stays grabbed.
  if (isGrabbed(combination)) return GrabResult::Grabbed;
  // Checked before the holders: a combination that is held and also lacks its key gives NoSuchKey.
  if (missingKeys_.count(combination.keyCode)) {
    ++refused_;
    return GrabResult::NoSuchKey;
  }
  if (held_.count(combination)) {
    ++refused_;
    return GrabResult::HeldByAnotherProgram;
  }
  grabs_.push_back(combination);
  return GrabResult::Grabbed;
}

void SimKeyGrabs::release(KeyCombination combination) { std::erase(grabs_, combination); }

std::unique_ptr<Subscription> SimKeyGrabs::subscribePresses(PressHandler handler) {
  const int id = handlers_->next++;
  handlers_->presses[id] = std::move(handler);
  return std::make_unique<Entry>(handlers_, [id](Handlers& h) { h.presses.erase(id); });
}

std::unique_ptr<Subscription> SimKeyGrabs::subscribeMappingChanges(std::function<void()> handler) {
  const int id = handlers_->next++;
  handlers_->mapping[id] = std::move(handler);
  return std::make_unique<Entry>(handlers_, [id](Handlers& h) { h.mapping.erase(id); });
}

bool SimKeyGrabs::isHeldByAnotherProgram(KeyCombination combination) {
  // A combination grabbed here does not count as another program's, even when it is marked held.
  return held_.count(combination) != 0 && !isGrabbed(combination);
}

bool SimKeyGrabs::isHeldByRunningInstance(KeyCombination combination) {
  return heldByInstance_.count(combination) != 0;
}

}  // namespace platform::sim
