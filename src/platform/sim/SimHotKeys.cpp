/*
 * Simulates registering hot keys, delivering their presses to handlers, and the timers and mapping
 * changes that go with them. registerEventHotKey and installEventHandler fill two lists; press
 * looks for the combination in the first and offers an event to the second, and a handler reads
 * the hot key's identifier back through getEventParameter. Mapping handlers and timers live in a
 * shared block that subscriptions refer to weakly. Time moves only in advance, which runs the due
 * timers on the caller's thread.
 */
#include "platform/sim/SimHotKeys.h"

#include <algorithm>
#include <cstring>

namespace platform::sim {

// One registration. The caller's reference points to this same object, and unregisterEventHotKey
// finds it by address.
class SimHotKeys::HotKey : public EventHotKeyHandle {
 public:
  HotKey(std::uint32_t keyCode, std::uint32_t modifiers, EventHotKeyID id)
      : keyCode(keyCode), modifiers(modifiers), id(id) {}
  const std::uint32_t keyCode;
  const std::uint32_t modifiers;
  const EventHotKeyID id;
};

class SimHotKeys::Handler : public EventHandlerHandle {
 public:
  Handler(EventHandlerProcPtr proc, std::vector<EventTypeSpec> types, void* userData)
      : proc(proc), types(std::move(types)), userData(userData) {}
  const EventHandlerProcPtr proc;
  const std::vector<EventTypeSpec> types;
  void* const userData;
  // Cleared by removeEventHandler, so that a press already walking its snapshot skips a handler
  // removed meanwhile.
  bool installed = true;

  bool accepts(std::uint32_t eventClass, std::uint32_t eventKind) const {
    return std::any_of(types.begin(), types.end(), [&](const EventTypeSpec& t) {
      return t.eventClass == eventClass && t.eventKind == eventKind;
    });
  }
};

// The hot-key-pressed event of one press; its direct object is the hot-key identifier.
class SimHotKeys::PressEvent : public Event {
 public:
  explicit PressEvent(EventHotKeyID id) : id(id) {}
  std::uint32_t eventClass() const override { return kEventClassKeyboard; }
  std::uint32_t eventKind() const override { return kEventHotKeyPressed; }
  const EventHotKeyID id;
};

// A mapping subscription or a timer: dropping it takes its callback out.
class SimHotKeys::Entry : public Subscription {
 public:
  using Erase = std::function<void(Callbacks&)>;
  // The erase function gets the callbacks as an argument rather than capturing them, so a
  // subscription does not keep them alive.
  Entry(const std::shared_ptr<Callbacks>& callbacks, Erase erase)
      : callbacks_(callbacks), erase_(std::move(erase)) {}
  ~Entry() override {
    // Once the service is gone the lock fails and there is nothing left to take out.
    if (const std::shared_ptr<Callbacks> c = callbacks_.lock()) erase_(*c);
  }

 private:
  std::weak_ptr<Callbacks> callbacks_;
  Erase erase_;
};

SimHotKeys::SimHotKeys() = default;
SimHotKeys::~SimHotKeys() = default;

void SimHotKeys::holdByOtherApplication(std::uint32_t keyCode, std::uint32_t modifiers, bool held) {
  if (held) {
    held_.insert({keyCode, modifiers});
  } else {
    held_.erase({keyCode, modifiers});
    // Freeing a combination clears both sets, which keeps heldByInstance_ a subset of held_.
    heldByInstance_.erase({keyCode, modifiers});
  }
}

void SimHotKeys::holdByRunningInstance(std::uint32_t keyCode, std::uint32_t modifiers, bool held) {
  // Goes into held_ as well, since that is the set registerEventHotKey checks before it refuses.
  holdByOtherApplication(keyCode, modifiers, held);
  if (held) {
    heldByInstance_.insert({keyCode, modifiers});
  } else {
    heldByInstance_.erase({keyCode, modifiers});
  }
}

// At most one registration can match, because registerEventHotKey refuses a combination already
// registered. The event copies the identifier and the snapshot shares ownership of the handlers,
// so a handler may unregister the hot key or remove itself while it runs.
OSStatus SimHotKeys::press(std::uint32_t keyCode, std::uint32_t modifiers) {
  std::shared_ptr<HotKey> hotKey;
  for (const auto& h : hotKeys_) {
    if (h->keyCode == keyCode && h->modifiers == modifiers) hotKey = h;
  }
  if (!hotKey) return kEventNotHandledErr;
  const PressEvent event(hotKey->id);
  EventHandlerCallHandle call;
  // Handlers may install or remove handlers while they run: walk a snapshot.
  const std::vector<std::shared_ptr<Handler>> snapshot(handlers_.rbegin(), handlers_.rend());
  OSStatus status = kEventNotHandledErr;
  for (const auto& handler : snapshot) {
    if (!handler->installed || !handler->accepts(event.eventClass(), event.eventKind())) continue;
    status = handler->proc(&call, &event, handler->userData);
    // Any other status passes the press on to the next older handler, and the last status is what
    // the caller gets.
    if (status == kNoErr) break;
  }
  return status;
}

std::vector<SimHotKeys::Registration> SimHotKeys::registrations() const {
  std::vector<Registration> out;
  for (const auto& h : hotKeys_) out.push_back({h->keyCode, h->modifiers, h->id});
  return out;
}

bool SimHotKeys::isRegistered(std::uint32_t keyCode, std::uint32_t modifiers) const {
  return std::any_of(hotKeys_.begin(), hotKeys_.end(), [&](const auto& h) {
    return h->keyCode == keyCode && h->modifiers == modifiers;
  });
}

OSStatus SimHotKeys::registerEventHotKey(std::uint32_t keyCode, std::uint32_t modifiers,
                                         EventHotKeyID id, EventTargetRef target,
                                         std::uint32_t /*options*/, EventHotKeyRef* outRef) {
  if (!outRef || target != &target_) return kParamErr;
  // Emptied before the checks below, so a refused registration leaves the caller with no
  // reference.
  outRef->reset();
  // A combination held elsewhere and one already registered here are refused with the same status,
  // and both count as refusals; bad parameters do not.
  if (held_.count({keyCode, modifiers}) || isRegistered(keyCode, modifiers)) {
    ++refused_;
    return kEventHotKeyExistsErr;
  }
  auto hotKey = std::make_shared<HotKey>(keyCode, modifiers, id);
  hotKeys_.push_back(hotKey);
  *outRef = hotKey;
  return kNoErr;
}

bool SimHotKeys::isHeldByAnotherClient(std::uint32_t keyCode, std::uint32_t modifiers) {
  return held_.count({keyCode, modifiers}) != 0;
}

bool SimHotKeys::isHeldByRunningInstance(std::uint32_t keyCode, std::uint32_t modifiers) {
  return heldByInstance_.count({keyCode, modifiers}) != 0;
}

std::unique_ptr<Subscription> SimHotKeys::subscribeMappingChanges(std::function<void()> handler) {
  // Timers draw from the same counter, and no number is used twice, so a late erase cannot hit a
  // newer entry.
  const int id = callbacks_->next++;
  callbacks_->mappingHandlers[id] = std::move(handler);
  return std::make_unique<Entry>(callbacks_, [id](Callbacks& c) { c.mappingHandlers.erase(id); });
}

std::unique_ptr<Subscription> SimHotKeys::scheduleOnce(std::chrono::milliseconds delay,
                                                       std::function<void()> fire) {
  // A negative delay counts as zero, so a timer is never due before the present. Even a zero delay
  // waits for the next advance; advance(0) is enough to run it.
  const std::pair key{callbacks_->now + std::max(delay, std::chrono::milliseconds(0)),
                      callbacks_->next++};
  callbacks_->timers[key] = std::move(fire);
  return std::make_unique<Entry>(callbacks_, [key](Callbacks& c) { c.timers.erase(key); });
}

void SimHotKeys::changeMapping() {
  // A snapshot: a handler may subscribe or unsubscribe.
  const auto handlers = callbacks_->mappingHandlers;
  for (const auto& [id, handler] : handlers) {
    // Skips a handler that an earlier one in this round unsubscribed. One subscribed during the
    // round is not in the copy and first hears the next change.
    if (callbacks_->mappingHandlers.count(id)) handler();
  }
}

// Starting at 0 with timers due at 10 and 30, advance(20) runs the first with the clock at 10. If
// that one schedules another after 5, it runs too, at 15. The clock then ends at 20 with the timer
// for 30 still pending.
void SimHotKeys::advance(std::chrono::milliseconds by) {
  const std::chrono::milliseconds until = callbacks_->now + by;
  // Timers a running timer schedules run too when they fall due within the step.
  while (!callbacks_->timers.empty() && callbacks_->timers.begin()->first.first <= until) {
    const auto it = callbacks_->timers.begin();
    // The clock shows the timer's own due time while it runs, so delays it asks for count from
    // there.
    callbacks_->now = it->first.first;
    // Taken out of the map before the call: the callback may drop its own subscription, which
    // would otherwise destroy the function while it runs.
    const std::function<void()> fire = std::move(it->second);
    callbacks_->timers.erase(it);
    fire();
  }
  callbacks_->now = until;
}

std::size_t SimHotKeys::pendingTimerCount() const { return callbacks_->timers.size(); }

OSStatus SimHotKeys::unregisterEventHotKey(const EventHotKeyRef& ref) {
  // An empty reference matches nothing and gives the invalid status, as does a second
  // unregistering.
  const auto it = std::find_if(hotKeys_.begin(), hotKeys_.end(),
                               [&](const auto& h) { return ref && h.get() == ref.get(); });
  if (it == hotKeys_.end()) return kEventHotKeyInvalidErr;
  hotKeys_.erase(it);
  return kNoErr;
}

OSStatus SimHotKeys::installEventHandler(EventTargetRef target, EventHandlerProcPtr handler,
                                         std::uint32_t numTypes, const EventTypeSpec* types,
                                         void* userData, EventHandlerRef* outRef) {
  // No types at all is accepted, but such a handler matches no event and is never called.
  if (target != &target_ || !handler || (numTypes && !types)) return kParamErr;
  auto h = std::make_shared<Handler>(handler, std::vector<EventTypeSpec>(types, types + numTypes),
                                     userData);
  // Appended last; press walks the list backwards to reach the newest first.
  handlers_.push_back(h);
  if (outRef) *outRef = h;
  return kNoErr;
}

OSStatus SimHotKeys::removeEventHandler(const EventHandlerRef& ref) {
  const auto it = std::find_if(handlers_.begin(), handlers_.end(),
                               [&](const auto& h) { return ref && h.get() == ref.get(); });
  if (it == handlers_.end()) return kParamErr;
  (*it)->installed = false;
  handlers_.erase(it);
  return kNoErr;
}

OSStatus SimHotKeys::getEventParameter(EventRef event, std::uint32_t name, std::uint32_t type,
                                       std::uint32_t* outActualType, std::size_t bufferSize,
                                       std::size_t* outActualSize, void* outData) {
  // The cast of a null event gives null, so the null check can follow it.
  const auto* press = dynamic_cast<const PressEvent*>(event);
  if (!event) return kParamErr;
  if (!press || name != kEventParamDirectObject || type != typeEventHotKeyID)
    return kEventParameterNotFoundErr;
  // A buffer too small for the whole identifier gets nothing, not a part of it.
  if (!outData || bufferSize < sizeof(EventHotKeyID)) return kParamErr;
  std::memcpy(outData, &press->id, sizeof(EventHotKeyID));
  if (outActualType) *outActualType = typeEventHotKeyID;
  if (outActualSize) *outActualSize = sizeof(EventHotKeyID);
  return kNoErr;
}

}  // namespace platform::sim
