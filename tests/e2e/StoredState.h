#pragma once

#include <QString>
#include <cstdint>
#include <vector>

#include "geometry/Rect.h"

// A saved state as the store file holds it, read by the independent reader
// (tests/tools/check_store_archive.py), not by the application's own code.
struct StoredState {
  QString list, name;
  std::int64_t keyCode = -1;
  std::uint64_t modifierFlags = 0;
  Rect frame;

  // The custom states (not the four defaults) of the store file at `path`, list by list in
  // the file's order; empty when the file does not read.
  static std::vector<StoredState> customStatesIn(const QString& path);
};
