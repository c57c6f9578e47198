#pragma once

#include <QString>
#include <optional>

#include "platform/KeyGrabService.h"

namespace platform::gnome {

// A key combination in the shell's accelerator text: the modifiers, then the key as its
// hardware key code ("<Control><Alt>0x39"), so that it names a key's place on the keyboard
// as a virtual key code does, whatever the layout types there.
class GnomeAccelerator {
 public:
  // None when the keyboard has no key for the virtual key code.
  static std::optional<QString> fromCombination(KeyCombination combination);
};

}  // namespace platform::gnome
