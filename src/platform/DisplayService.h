#pragma once

#include <QVariantMap>
#include <cstdint>
#include <vector>

#include "geometry/Point.h"
#include "geometry/Rect.h"

namespace platform {

using DisplayId = std::uint32_t;

// Error codes of the display queries (0 is success; any positive code is a failure).
enum DisplayError : std::int32_t {
  kDisplayErrorSuccess = 0,
  kDisplayErrorFailure = 1000,
  kDisplayErrorIllegalArgument = 1001,
};

// One entry of the ordered screen list: the screen's device description, which holds
// the display identifier under "NSScreenNumber".
struct ScreenDescription {
  QVariantMap deviceDescription;
};

// The attached displays and their geometry, in the global top-left-origin space.
// Queries that fill a buffer take its capacity and report how many entries they wrote.
class DisplayService {
 public:
  virtual ~DisplayService() = default;

  virtual std::int32_t getActiveDisplayList(std::uint32_t capacity, DisplayId* displays,
                                            std::uint32_t* count) = 0;
  virtual std::int32_t getDisplaysWithPoint(Point point, std::uint32_t capacity,
                                            DisplayId* displays, std::uint32_t* count) = 0;
  virtual std::int32_t getDisplaysWithRect(const Rect& rect, std::uint32_t capacity,
                                           DisplayId* displays, std::uint32_t* count) = 0;
  // The primary display of the mirror set holding `display` (itself when not mirrored).
  virtual DisplayId primaryDisplay(DisplayId display) = 0;
  // Zero rect / zero sizes / zero numbers for an unknown display.
  virtual Rect bounds(DisplayId display) = 0;
  virtual std::size_t pixelsWide(DisplayId display) = 0;
  virtual std::size_t pixelsHigh(DisplayId display) = 0;
  virtual std::uint32_t serialNumber(DisplayId display) = 0;
  virtual std::uint32_t vendorNumber(DisplayId display) = 0;
  virtual std::uint32_t unitNumber(DisplayId display) = 0;
  // Screens in the platform's order, the primary display first.
  virtual std::vector<ScreenDescription> screens() = 0;
  // Height of the band at the top of the display that windows should not cover
  // (a menu bar or top panel); 0 when there is none.
  virtual double menuBarHeight(DisplayId display) = 0;
};

}  // namespace platform
