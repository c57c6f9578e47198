#pragma once

#include <cstdint>

namespace platform {

// Hot-key modifiers, the form a key combination carries them in.
enum HotKeyModifier : std::uint32_t {
  kHotKeyCmd = 0x100,  // Super
  kHotKeyShift = 0x200,
  kHotKeyOption = 0x800,  // Alt
  kHotKeyControl = 0x1000,
  kHotKeyFunction = 0x800000,
};

}  // namespace platform
