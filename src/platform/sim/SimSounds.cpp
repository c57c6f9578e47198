/*
 * Records a sound only when its name is known; others change nothing.
 */
#include "platform/sim/SimSounds.h"

namespace platform::sim {

bool SimSounds::playSound(const QString& name, float volume) {
  if (!known.contains(name)) return false;
  played_ << name;
  lastVolume_ = volume;
  return true;
}

}  // namespace platform::sim
