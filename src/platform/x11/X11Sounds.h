#pragma once

#include "platform/SoundService.h"

namespace platform::x11 {

class X11Connection;

// The server's bell. X11 has no named sounds; they are reported unknown.
class X11Sounds : public SoundService {
 public:
  explicit X11Sounds(X11Connection& connection) : connection_(connection) {}
  void beep() override;
  bool playSound(const QString& name, float volume) override;

 private:
  X11Connection& connection_;
};

}  // namespace platform::x11
