#pragma once

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "platform/HotKeyService.h"
#include "platform/KeyGrabService.h"

namespace platform::x11 {

class X11KeyGrabs;

// The hot-key service over the key grabs: a registration grabs its combination through
// X11KeyGrabs, and a press of it goes to the handlers installed on the application target,
// newest first, as an event that carries the registration's identifier.
class X11HotKeys : public HotKeyService {
 public:
  explicit X11HotKeys(X11KeyGrabs& grabs);
  ~X11HotKeys() override;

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
  // A single-shot timer on the main loop.
  std::unique_ptr<Subscription> scheduleOnce(std::chrono::milliseconds delay,
                                             std::function<void()> fire) override;

  std::size_t grabCount() const { return registrations_.size(); }
  // Runs after each press has been handed to the handlers (what they posted is queued).
  void setDeliveredHandler(std::function<void()> handler) { delivered_ = std::move(handler); }
  // Runs when a registered press arrives, before its handlers are posted: questions sent
  // from here are answered while the press waits for its turn of the loop.
  void setPressedHandler(std::function<void()> handler) { pressed_ = std::move(handler); }

 private:
  class Registration;
  class Handler;
  class Timer;

  void deliver(KeyCombination combination);

  X11KeyGrabs& grabs_;
  std::unique_ptr<Subscription> presses_;
  std::function<void()> delivered_;
  std::function<void()> pressed_;
  EventTargetHandle target_;
  // Live registrations by their combination; a combination is registered once.
  std::map<KeyCombination, std::weak_ptr<Registration>> registrations_;
  std::vector<std::weak_ptr<Handler>> handlers_;  // in install order
};

}  // namespace platform::x11
