#pragma once

#include <cstdint>

class QMShortcutRecorder;

// Told by a shortcut recorder of every change to its shortcut. Key codes arrive as their
// low 16 bits, so "no key" (-1) arrives as 65535.
class QMShortcutRecorderDelegate {
 public:
  virtual ~QMShortcutRecorderDelegate() = default;

  // The shortcut that was shown is gone; the arguments are that shortcut's values.
  virtual void shortcutRecorderDidClearFlags(QMShortcutRecorder* recorder,
                                             std::uint64_t modifierFlags,
                                             std::uint16_t keyCode) = 0;
  // A shortcut is now set: recorded, or restored by a snap-back.
  virtual void shortcutRecorderSetFlags(QMShortcutRecorder* recorder, std::uint64_t modifierFlags,
                                        std::uint16_t keyCode) = 0;
};
