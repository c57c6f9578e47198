/*
 * Stands in for sound output by counting beeps and keeping the names and last volume of accepted
 * sounds.
 */
#pragma once

#include <QStringList>

#include "platform/SoundService.h"

namespace platform::sim {

// Records beeps and played sounds; knows the names in `known`.
class SimSounds : public SoundService {
 public:
  void beep() override { ++beeps_; }
  bool playSound(const QString& name, float volume) override;

  int beeps() const { return beeps_; }
  const QStringList& played() const { return played_; }
  float lastVolume() const { return lastVolume_; }
  // Resets the beep count and the played names; the last volume and the known names stay.
  void clear() {
    beeps_ = 0;
    played_.clear();
  }

  QStringList known{QStringLiteral("Glass"), QStringLiteral("Pop"), QStringLiteral("Basso")};

 private:
  int beeps_ = 0;
  QStringList played_;
  float lastVolume_ = 0;
};

}  // namespace platform::sim
