#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/HotKeyModifiers.h"
#include "platform/Subscription.h"

namespace platform {

using OSStatus = std::int32_t;

enum HotKeyStatus : OSStatus {
  kNoErr = 0,
  kParamErr = -50,
  kEventNotHandledErr = -9874,
  kEventParameterNotFoundErr = -9870,
  kEventHotKeyExistsErr = -9878,  // the combination is held by another application
  kEventHotKeyInvalidErr = -9879,
};

inline constexpr std::uint32_t kEventClassKeyboard = 0x6B657962;  // 'keyb'
inline constexpr std::uint32_t kEventHotKeyPressed = 5;
inline constexpr std::uint32_t kEventParamDirectObject = 0x2D2D2D2D;  // '----'
inline constexpr std::uint32_t typeEventHotKeyID = 0x686B6964;        // 'hkid'

struct EventHotKeyID {
  std::uint32_t signature = 0;
  std::uint32_t id = 0;
};

struct EventTypeSpec {
  std::uint32_t eventClass = 0;
  std::uint32_t eventKind = 0;
};

class EventTargetHandle {
 public:
  virtual ~EventTargetHandle() = default;
};
class EventHotKeyHandle {
 public:
  virtual ~EventHotKeyHandle() = default;
};
class EventHandlerHandle {
 public:
  virtual ~EventHandlerHandle() = default;
};
class EventHandlerCallHandle {
 public:
  virtual ~EventHandlerCallHandle() = default;
};

// A platform event as the handlers see it: its class, kind and parameters.
class Event {
 public:
  virtual ~Event() = default;
  virtual std::uint32_t eventClass() const = 0;
  virtual std::uint32_t eventKind() const = 0;
};

using EventTargetRef = EventTargetHandle*;
using EventHotKeyRef = std::shared_ptr<EventHotKeyHandle>;
using EventHandlerRef = std::shared_ptr<EventHandlerHandle>;
using EventHandlerCallRef = EventHandlerCallHandle*;
using EventRef = const Event*;
// A handler returns kNoErr when it handled the event, or a failure status (such as
// kEventNotHandledErr) to pass it on to the next installed handler.
using EventHandlerProcPtr = OSStatus (*)(EventHandlerCallRef call, EventRef event, void* userData);

// Global hot keys: registered combinations produce hot-key-pressed events on the
// application's event target, delivered to its installed handlers on the main thread,
// newest handler first, until one reports the event handled.
class HotKeyService {
 public:
  virtual ~HotKeyService() = default;

  virtual EventTargetRef applicationEventTarget() = 0;
  virtual OSStatus registerEventHotKey(std::uint32_t keyCode, std::uint32_t modifiers,
                                       EventHotKeyID id, EventTargetRef target,
                                       std::uint32_t options, EventHotKeyRef* outRef) = 0;
  virtual OSStatus unregisterEventHotKey(const EventHotKeyRef& ref) = 0;
  virtual OSStatus installEventHandler(EventTargetRef target, EventHandlerProcPtr handler,
                                       std::uint32_t numTypes, const EventTypeSpec* types,
                                       void* userData, EventHandlerRef* outRef) = 0;
  virtual OSStatus removeEventHandler(const EventHandlerRef& ref) = 0;
  // Reads a parameter of an event into `outData` (at most `bufferSize` bytes).
  virtual OSStatus getEventParameter(EventRef event, std::uint32_t name, std::uint32_t type,
                                     std::uint32_t* outActualType, std::size_t bufferSize,
                                     std::size_t* outActualSize, void* outData) = 0;
  // Whether another program holds the combination (virtual key code, hot-key modifiers),
  // so that registering it would be refused. Changes nothing; false for a combination this
  // service has registered itself, and for one the keyboard cannot type.
  virtual bool isHeldByAnotherClient(std::uint32_t keyCode, std::uint32_t modifiers) = 0;
  // Whether another running Paneward is what holds the combination (each one tells the
  // window system which combinations it holds); false when none does, or it holds others.
  virtual bool isHeldByRunningInstance(std::uint32_t keyCode, std::uint32_t modifiers) = 0;

  // `handler` runs on the main thread after each change of the keyboard mapping (keys or
  // modifiers moved, another keyboard), once the service has grabbed its registrations
  // again: a combination refused before may be free or typeable now.
  virtual std::unique_ptr<Subscription> subscribeMappingChanges(std::function<void()> handler) = 0;
  // Runs `fire` once on the main thread `delay` from now on the service's clock (the
  // simulated desktop's moves only when a test advances it). Dropping the answer before
  // then cancels it.
  virtual std::unique_ptr<Subscription> scheduleOnce(std::chrono::milliseconds delay,
                                                     std::function<void()> fire) = 0;
};

}  // namespace platform
