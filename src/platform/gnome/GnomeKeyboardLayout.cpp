/*
 * Asks the shell which modifiers are held and maps its bit mask to the platform's own flags; the
 * mapping is static and needs no agent.
 */
#include "platform/gnome/GnomeKeyboardLayout.h"

#include <QDBusMessage>

#include "platform/gnome/GnomeShellAgent.h"

namespace platform::gnome {
namespace {

// The shell's (Clutter's) modifier bits.
constexpr std::uint32_t kShift = 1u << 0, kLock = 1u << 1, kControl = 1u << 2, kAlt = 1u << 3,
                        kSuper = 1u << 26, kMod4 = 1u << 6;

}  // namespace

std::uint64_t GnomeKeyboardLayout::flagsFromShellMask(std::uint32_t mask) {
  std::uint64_t flags = 0;
  if (mask & kShift) flags |= kModifierShift;
  if (mask & kLock) flags |= kModifierCapsLock;
  if (mask & kControl) flags |= kModifierControl;
  if (mask & kAlt) flags |= kModifierOption;
  // Either bit counts as Command, so 0x40, 0x4000000 or both give the same single flag.
  if (mask & (kSuper | kMod4)) flags |= kModifierCommand;
  return flags;
}

std::uint64_t GnomeKeyboardLayout::currentModifierFlags() {
  const QDBusMessage reply = agent_.call(QStringLiteral("GetModifiers"));
  // A failed call reads as no modifiers held; callers cannot tell the two apart.
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1) return 0;
  return flagsFromShellMask(reply.arguments().first().toUInt());
}

}  // namespace platform::gnome
