#pragma once

#include <vector>

#include "geometry/Size.h"
#include "platform/DisplayService.h"

namespace platform::sim {

// Displays a test attaches, moves, resizes, mirrors and detaches. The active list is in
// attach order with the main display first; a mirror shares its primary's bounds and has
// no screen of its own.
class SimDisplays : public DisplayService {
 public:
  struct Display {
    DisplayId id = 0;
    Rect bounds;
    Size pixels;
    DisplayId mirrorOf = 0;  // 0 when not a mirror
    std::uint32_t serial = 0, vendor = 0, unit = 0;
    double menuBarHeight = 23;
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
  // Every query after this reports `error` (0 turns failures off again).
  void setQueryError(std::int32_t error) { queryError_ = error; }
  void clear() { displays_.clear(); }

  std::int32_t getActiveDisplayList(std::uint32_t capacity, DisplayId* displays,
                                    std::uint32_t* count) override;
  std::int32_t getDisplaysWithPoint(Point point, std::uint32_t capacity, DisplayId* displays,
                                    std::uint32_t* count) override;
  std::int32_t getDisplaysWithRect(const Rect& rect, std::uint32_t capacity, DisplayId* displays,
                                   std::uint32_t* count) override;
  DisplayId primaryDisplay(DisplayId display) override;
  Rect bounds(DisplayId display) override;
  std::size_t pixelsWide(DisplayId display) override;
  std::size_t pixelsHigh(DisplayId display) override;
  std::uint32_t serialNumber(DisplayId display) override;
  std::uint32_t vendorNumber(DisplayId display) override;
  std::uint32_t unitNumber(DisplayId display) override;
  std::vector<ScreenDescription> screens() override;
  double menuBarHeight(DisplayId display) override;

 private:
  Display* find(DisplayId id);
  template <typename Pred>
  std::int32_t fill(Pred pred, std::uint32_t capacity, DisplayId* displays, std::uint32_t* count);

  std::vector<Display> displays_;
  std::int32_t queryError_ = 0;
};

}  // namespace platform::sim
