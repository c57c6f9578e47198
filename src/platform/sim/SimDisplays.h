#pragma once

#include <vector>

#include "geometry/Size.h"
#include "platform/DisplayService.h"

namespace platform::sim {

// Displays a test attaches, moves, resizes, mirrors and detaches. The active list is in
// attach order with the main display first; a mirror shares its primary's bounds and has
// no screen of its own. Every change notifies the subscribers at once.
class SimDisplays : public DisplayService {
 public:
  struct Display {
    DisplayId id = 0;
    Rect bounds;
    Size pixels;
    DisplayId mirrorOf = 0;  // 0 when not a mirror
    std::uint32_t serial = 0, vendor = 0, unit = 0;
    double menuBarHeight = 23;
    Rect usableArea;  // empty: the whole bounds
  };

  // Pixel size defaults to the bounds' size.
  void attach(DisplayId id, const Rect& bounds, Size pixels = {});
  void detach(DisplayId id);
  void move(DisplayId id, Point origin);
  void resize(DisplayId id, const Rect& bounds, Size pixels = {});
  void mirror(DisplayId id, DisplayId primary);
  void setMain(DisplayId id);
  void setIdentity(DisplayId id, std::uint32_t serial, std::uint32_t vendor, std::uint32_t unit);
  void setMenuBarHeight(DisplayId id, double height);
  // What the panels leave of the display (empty: all of it); the subscribers hear of it.
  void setUsableArea(DisplayId id, const Rect& area);
  // While set, the platform cannot list its displays.
  void setListingFails(bool fails) { listingFails_ = fails; }
  void clear();

  std::optional<std::vector<DisplayRecord>> displayRecords() override;
  double menuBarHeight(DisplayId display) override;

 private:
  Display* find(DisplayId id);
  void place(DisplayId id, const Rect& bounds, Size pixels);

  std::vector<Display> displays_;
  bool listingFails_ = false;
};

}  // namespace platform::sim
