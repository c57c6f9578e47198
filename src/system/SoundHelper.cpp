#include "system/SoundHelper.h"

#include "platform/Platform.h"

void SoundHelper::playSoundNamed(const QString& name) { playSoundNamed(name, 1.0); }

void SoundHelper::playSoundNamed(const QString& name, double volume) {
  // The volume is kept in single precision, as the platform stores it; unknown names
  // play nothing.
  platform::Platform::current().sounds().playSound(name, static_cast<float>(volume));
}

void SoundHelper::glass() { playSoundNamed(QStringLiteral("Glass")); }
void SoundHelper::glassAtVolume(double volume) { playSoundNamed(QStringLiteral("Glass"), volume); }
void SoundHelper::pop() { playSoundNamed(QStringLiteral("Pop")); }
void SoundHelper::popAtVolume(double volume) { playSoundNamed(QStringLiteral("Pop"), volume); }
