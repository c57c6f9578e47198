#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "platform/HotKeyService.h"

namespace platform::sim {

// Global hot keys of the simulated desktop. A test can mark combinations as held by
// another application (registering them is then refused) and press combinations: a press
// of a registered combination is offered to the installed handlers, newest first, until
// one returns kNoErr, as the real event dispatch does. Its clock stands still until a test
// advances it, and the keyboard mapping changes when a test says so.
class SimHotKeys : public HotKeyService {
 public:
  struct Registration {
    std::uint32_t keyCode = 0;
    std::uint32_t modifiers = 0;
    EventHotKeyID id;
  };

  SimHotKeys();
  ~SimHotKeys() override;
  SimHotKeys(const SimHotKeys&) = delete;
  SimHotKeys& operator=(const SimHotKeys&) = delete;

  void holdByOtherApplication(std::uint32_t keyCode, std::uint32_t modifiers, bool held = true);
  // The same, with another running Paneward as the holder.
  void holdByRunningInstance(std::uint32_t keyCode, std::uint32_t modifiers, bool held = true);
  // Presses the combination (hot-key modifiers). Returns the status of the last handler
  // that ran, or kEventNotHandledErr when the combination is not registered here or no
  // handler took the event.
  OSStatus press(std::uint32_t keyCode, std::uint32_t modifiers);

  std::vector<Registration> registrations() const;
  bool isRegistered(std::uint32_t keyCode, std::uint32_t modifiers) const;
  std::size_t handlerCount() const { return handlers_.size(); }
  int refusedCount() const { return refused_; }

  // Tells the mapping subscribers that the keyboard mapping changed.
  void changeMapping();
  // Moves the clock on by `by`, running each timer that falls due, in the order due.
  void advance(std::chrono::milliseconds by);
  // The timers scheduled and not yet run nor cancelled.
  std::size_t pendingTimerCount() const;

  EventTargetRef applicationEventTarget() override { return &target_; }
  OSStatus registerEventHotKey(std::uint32_t keyCode, std::uint32_t modifiers, EventHotKeyID id,
                               EventTargetRef target, std::uint32_t options,
                               EventHotKeyRef* outRef) override;
  OSStatus unregisterEventHotKey(const EventHotKeyRef& ref) override;
  OSStatus installEventHandler(EventTargetRef target, EventHandlerProcPtr handler,
                               std::uint32_t numTypes, const EventTypeSpec* types, void* userData,
                               EventHandlerRef* outRef) override;
  OSStatus removeEventHandler(const EventHandlerRef& ref) override;
  OSStatus getEventParameter(EventRef event, std::uint32_t name, std::uint32_t type,
                             std::uint32_t* outActualType, std::size_t bufferSize,
                             std::size_t* outActualSize, void* outData) override;
  bool isHeldByAnotherClient(std::uint32_t keyCode, std::uint32_t modifiers) override;
  bool isHeldByRunningInstance(std::uint32_t keyCode, std::uint32_t modifiers) override;
  std::unique_ptr<Subscription> subscribeMappingChanges(std::function<void()> handler) override;
  std::unique_ptr<Subscription> scheduleOnce(std::chrono::milliseconds delay,
                                             std::function<void()> fire) override;

 private:
  class HotKey;
  class Handler;
  class PressEvent;
  class Entry;
  // Shared with the subscriptions, which may outlive this service.
  struct Callbacks {
    std::map<int, std::function<void()>> mappingHandlers;
    // Timers by (due time, number): one due at the same time as another runs after it.
    std::map<std::pair<std::chrono::milliseconds, int>, std::function<void()>> timers;
    std::chrono::milliseconds now{0};
    int next = 1;
  };

  EventTargetHandle target_;
  std::vector<std::shared_ptr<HotKey>> hotKeys_;
  std::vector<std::shared_ptr<Handler>> handlers_;  // in installation order
  std::set<std::pair<std::uint32_t, std::uint32_t>> held_;
  std::set<std::pair<std::uint32_t, std::uint32_t>> heldByInstance_;  // a subset of held_
  int refused_ = 0;
  std::shared_ptr<Callbacks> callbacks_ = std::make_shared<Callbacks>();
};

}  // namespace platform::sim
