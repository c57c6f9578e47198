#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "platform/HotKeyService.h"

namespace platform::sim {

// Global hot keys of the simulated desktop. A test can mark combinations as held by
// another application (registering them is then refused) and press combinations: a press
// of a registered combination is offered to the installed handlers, newest first, until
// one returns kNoErr, as the real event dispatch does.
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
  // Presses the combination (hot-key modifiers). Returns the status of the last handler
  // that ran, or kEventNotHandledErr when the combination is not registered here or no
  // handler took the event.
  OSStatus press(std::uint32_t keyCode, std::uint32_t modifiers);

  std::vector<Registration> registrations() const;
  bool isRegistered(std::uint32_t keyCode, std::uint32_t modifiers) const;
  std::size_t handlerCount() const { return handlers_.size(); }
  int refusedCount() const { return refused_; }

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

 private:
  class HotKey;
  class Handler;
  class PressEvent;

  EventTargetHandle target_;
  std::vector<std::shared_ptr<HotKey>> hotKeys_;
  std::vector<std::shared_ptr<Handler>> handlers_;  // in installation order
  std::set<std::pair<std::uint32_t, std::uint32_t>> held_;
  int refused_ = 0;
};

}  // namespace platform::sim
