#pragma once

#include <QString>
#include <cstdint>

class QKeyEvent;

namespace platform {

// Device-independent modifier flags, as key events, archives and settings hold them.
enum ModifierFlag : std::uint64_t {
  kModifierCapsLock = 0x10000,
  kModifierShift = 0x20000,
  kModifierControl = 0x40000,
  kModifierOption = 0x80000,
  kModifierCommand = 0x100000,
  kModifierFunction = 0x800000,
};

// A toolkit key event translated to the system's terms.
struct VirtualKey {
  bool valid = false;               // false when the key has no virtual key code
  std::uint16_t keyCode = 0;        // virtual key code
  std::uint64_t modifierFlags = 0;  // device-independent flags held with it
};

// The current keyboard layout.
class KeyboardLayout {
 public:
  virtual ~KeyboardLayout() = default;

  // The characters the key types on the current ASCII-capable layout without modifiers
  // (not upper-cased); empty when the key types nothing.
  virtual QString charactersForKeyCode(std::uint16_t keyCode) = 0;
  // The virtual key code and modifier flags of a toolkit key event.
  virtual VirtualKey translateKeyEvent(const QKeyEvent& event) = 0;
  // The device-independent flags of toolkit modifier state (for flags-changed events).
  virtual std::uint64_t modifierFlagsFromToolkit(int qtModifiers) = 0;
  // The device-independent flags of the Shift, Control, Option and Command keys held
  // right now, whichever application has the keyboard; 0 when that cannot be known.
  virtual std::uint64_t currentModifierFlags() = 0;
};

}  // namespace platform
