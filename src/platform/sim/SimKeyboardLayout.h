#pragma once

#include "platform/common/UsKeyboardLayout.h"

namespace platform::sim {

// The US layout with modifier keys a test holds down.
class SimKeyboardLayout : public UsKeyboardLayout {
 public:
  // The device-independent flags of the modifier keys held from now on.
  void holdModifiers(std::uint64_t flags) { held_ = flags; }
  std::uint64_t currentModifierFlags() override { return held_; }

 private:
  std::uint64_t held_ = 0;
};

}  // namespace platform::sim
