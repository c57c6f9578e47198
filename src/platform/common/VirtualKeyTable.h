#pragma once

#include <QString>
#include <cstdint>
#include <optional>

namespace platform {

// The system's virtual key codes with their Linux evdev codes, their toolkit keys and
// the characters each types on a US layout without modifiers. X11 key codes are the
// evdev codes plus 8.
class VirtualKeyTable {
 public:
  struct Entry {
    std::uint16_t keyCode;     // virtual key code
    std::uint16_t evdevCode;   // Linux input event code
    int qtKey;                 // Qt::Key, 0 when the toolkit has none
    bool keypad;               // the toolkit reports it with the keypad modifier
    const char* usCharacters;  // what it types on a US layout, empty for none
  };

  static const Entry* fromKeyCode(std::uint16_t keyCode);
  static const Entry* fromEvdev(std::uint16_t evdevCode);
  static const Entry* fromQtKey(int qtKey, bool keypad);
  // Device-independent modifier flags of toolkit modifier state.
  static std::uint64_t modifierFlagsFromQt(int qtModifiers);
};

}  // namespace platform
