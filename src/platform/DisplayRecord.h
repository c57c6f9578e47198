#pragma once

#include <cstddef>
#include <cstdint>

#include "geometry/Rect.h"

namespace platform {

using DisplayId = std::uint32_t;

// One attached display as a backend reports it, in the global top-left-origin space.
struct DisplayRecord {
  DisplayId id = 0;
  Rect bounds;
  // The part of the bounds the desktop's panels, docks and task bars leave to windows;
  // empty when the backend cannot tell (then the whole bounds are usable).
  Rect usableArea;
  std::size_t pixelsWide = 0;
  std::size_t pixelsHigh = 0;
  // The display that leads this one's mirror set; 0 when it leads one or is not mirrored.
  DisplayId mirrorOf = 0;
  // The display with the menu bar; the first of the list when none is marked.
  bool main = false;
  std::uint32_t serial = 0;
  std::uint32_t vendor = 0;
  std::uint32_t unit = 0;

  bool operator==(const DisplayRecord&) const = default;
};

}  // namespace platform
