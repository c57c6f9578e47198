#pragma once

#include "platform/KeyboardLayout.h"

namespace platform {

// A fixed US layout: the keyboard of machines without a window system, and of tests.
class UsKeyboardLayout : public KeyboardLayout {
 public:
  QString charactersForKeyCode(std::uint16_t keyCode) override;
  VirtualKey translateKeyEvent(const QKeyEvent& event) override;
  std::uint64_t modifierFlagsFromToolkit(int qtModifiers) override;
  // No keyboard to ask: nothing is held.
  std::uint64_t currentModifierFlags() override { return 0; }
};

}  // namespace platform
