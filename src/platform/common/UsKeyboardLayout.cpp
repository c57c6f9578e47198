#include "platform/common/UsKeyboardLayout.h"

#include <QKeyEvent>

#include "platform/common/VirtualKeyTable.h"

namespace platform {

QString UsKeyboardLayout::charactersForKeyCode(std::uint16_t keyCode) {
  const VirtualKeyTable::Entry* entry = VirtualKeyTable::fromKeyCode(keyCode);
  return entry ? QString::fromLatin1(entry->usCharacters) : QString();
}

VirtualKey UsKeyboardLayout::translateKeyEvent(const QKeyEvent& event) {
  VirtualKey key;
  key.modifierFlags = VirtualKeyTable::modifierFlagsFromQt(event.modifiers());
  const bool keypad = event.modifiers() & Qt::KeypadModifier;
  // Shifted keys arrive as the shifted symbol; the table knows the unshifted key only,
  // so fall back on the scan code when the toolkit gives one.
  const VirtualKeyTable::Entry* entry = nullptr;
  if (event.nativeScanCode() > 8) entry = VirtualKeyTable::fromEvdev(event.nativeScanCode() - 8);
  if (!entry) entry = VirtualKeyTable::fromQtKey(event.key(), keypad);
  if (entry) {
    key.valid = true;
    key.keyCode = entry->keyCode;
  }
  return key;
}

std::uint64_t UsKeyboardLayout::modifierFlagsFromToolkit(int qtModifiers) {
  return VirtualKeyTable::modifierFlagsFromQt(qtModifiers);
}

}  // namespace platform
