#pragma once

#include "platform/common/UsKeyboardLayout.h"

namespace platform::gnome {

class GnomeShellAgent;

// The keyboard under GNOME on Wayland: key codes and characters of a US layout, and the
// modifiers held now as the shell sees them (a Wayland client only knows them while it
// has the keyboard focus, which Paneward lacks when its menu in the top bar is clicked).
class GnomeKeyboardLayout : public UsKeyboardLayout {
 public:
  explicit GnomeKeyboardLayout(GnomeShellAgent& agent) : agent_(agent) {}

  // The shell's modifier mask as device-independent modifier flags.
  static std::uint64_t flagsFromShellMask(std::uint32_t mask);

  std::uint64_t currentModifierFlags() override;

 private:
  GnomeShellAgent& agent_;
};

}  // namespace platform::gnome
