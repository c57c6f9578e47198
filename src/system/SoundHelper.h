/*
 * Plays system sounds by name, at volume 1.0 or at one the caller gives.
 */
#pragma once

#include <QString>

// Named system sounds.
class SoundHelper {
 public:
  static void playSoundNamed(const QString& name);
  static void playSoundNamed(const QString& name, double volume);
  static void glass();
  static void glassAtVolume(double volume);
  static void pop();
  static void popAtVolume(double volume);
};
