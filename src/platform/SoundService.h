#pragma once

#include <QString>

namespace platform {

// The system beep and the named system sounds.
class SoundService {
 public:
  virtual ~SoundService() = default;
  virtual void beep() = 0;
  // Plays the named sound at a volume from 0 (silent) to 1; false when the name is unknown.
  virtual bool playSound(const QString& name, float volume) = 0;
};

}  // namespace platform
