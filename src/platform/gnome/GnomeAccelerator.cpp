#include "platform/gnome/GnomeAccelerator.h"

#include "platform/HotKeyModifiers.h"
#include "platform/common/VirtualKeyTable.h"

namespace platform::gnome {

std::optional<QString> GnomeAccelerator::fromCombination(KeyCombination combination) {
  const VirtualKeyTable::Entry* key =
      combination.keyCode <= 0xffff
          ? VirtualKeyTable::fromKeyCode(static_cast<std::uint16_t>(combination.keyCode))
          : nullptr;
  if (!key || key->evdevCode == 0) return std::nullopt;
  QString text;
  // The shell's own order; it reads them in any.
  if (combination.modifiers & kHotKeyShift) text += QStringLiteral("<Shift>");
  if (combination.modifiers & kHotKeyControl) text += QStringLiteral("<Control>");
  if (combination.modifiers & kHotKeyOption) text += QStringLiteral("<Alt>");
  if (combination.modifiers & kHotKeyCmd) text += QStringLiteral("<Super>");
  // Key codes of the shell's keymap are the evdev codes plus 8, as on X11.
  text += QStringLiteral("0x%1").arg(key->evdevCode + 8, 2, 16, QLatin1Char('0'));
  return text;
}

}  // namespace platform::gnome
