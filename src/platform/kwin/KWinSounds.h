#pragma once

#include "platform/SoundService.h"

namespace platform::kwin {

// The alert sound: the toolkit's beep (the compositor has no bell of its own to ring).
class KWinSounds : public SoundService {
 public:
  void beep() override;
  bool playSound(const QString&, float) override { return false; }
};

}  // namespace platform::kwin
