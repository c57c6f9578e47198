#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/HotKeyModifiers.h"
#include "platform/Subscription.h"

namespace platform {

// A key with modifiers: a virtual key code and hot-key modifiers (HotKeyModifier).
struct KeyCombination {
  std::uint32_t keyCode = 0;
  std::uint32_t modifiers = 0;
  friend bool operator==(const KeyCombination&, const KeyCombination&) = default;
  friend auto operator<=>(const KeyCombination&, const KeyCombination&) = default;
};

// What a grab came to.
enum class GrabResult {
  Grabbed,
  HeldByAnotherProgram,  // another program holds the combination
  NoSuchKey,             // the keyboard cannot type the key
};

// Global key combinations: grabbed ones are pressed anywhere on the desktop and reported
// here instead of reaching the focused application.
class KeyGrabService {
 public:
  using PressHandler = std::function<void(KeyCombination combination)>;

  virtual ~KeyGrabService() = default;

  // Grabs the combination; grabbing one this service holds already answers Grabbed.
  virtual GrabResult grab(KeyCombination combination) = 0;
  // Lets go of a combination this service holds; nothing for any other.
  virtual void release(KeyCombination combination) = 0;
  // `handler` runs on the main thread for every press of a grabbed combination.
  virtual std::unique_ptr<Subscription> subscribePresses(PressHandler handler) = 0;
  // `handler` runs on the main thread after each change of the keyboard mapping (keys or
  // modifiers moved, another keyboard), once the service has grabbed what it holds again:
  // a combination refused before may be free or typeable now.
  virtual std::unique_ptr<Subscription> subscribeMappingChanges(std::function<void()> handler) = 0;
  // Whether another program holds the combination; changes nothing. False for one this
  // service holds, and for one the keyboard cannot type.
  virtual bool isHeldByAnotherProgram(KeyCombination combination) = 0;
  // Whether another running Paneward is what holds it (each one tells the desktop which
  // combinations it holds).
  virtual bool isHeldByRunningInstance(KeyCombination combination) = 0;
};

}  // namespace platform
