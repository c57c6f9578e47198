#pragma once

#include <QVariantMap>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "geometry/Point.h"
#include "geometry/Rect.h"
#include "platform/DisplayRecord.h"
#include "platform/Subscription.h"

namespace platform {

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
//
// A backend reports the displays as records and announces their changes; the display
// queries (lists with a capacity, lookups by point and rect, geometry by identifier) are
// answered here from the records, the same way for every backend.
class DisplayService {
 public:
  // Room every caller gives the list queries.
  static constexpr std::uint32_t kMaxDisplays = 48;
  using ChangeHandler = std::function<void()>;

  DisplayService();
  virtual ~DisplayService();
  DisplayService(const DisplayService&) = delete;
  DisplayService& operator=(const DisplayService&) = delete;

  // The active displays in the platform's order; none when the platform cannot list them.
  virtual std::optional<std::vector<DisplayRecord>> displayRecords() = 0;
  // Height of the band at the top of the display that windows should not cover (a menu
  // bar or top panel); 0 when there is none or the display is unknown.
  virtual double menuBarHeight(DisplayId display) = 0;

  // `handler` runs on the main thread once for each change of the displays (attached,
  // detached, moved, resized, mirrored, another main display), after the records show it.
  std::unique_ptr<Subscription> subscribeChanges(ChangeHandler handler);

  // Queries that fill a buffer take its capacity and report how many entries they wrote.
  std::int32_t getActiveDisplayList(std::uint32_t capacity, DisplayId* displays,
                                    std::uint32_t* count);
  std::int32_t getDisplaysWithPoint(Point point, std::uint32_t capacity, DisplayId* displays,
                                    std::uint32_t* count);
  std::int32_t getDisplaysWithRect(const Rect& rect, std::uint32_t capacity, DisplayId* displays,
                                   std::uint32_t* count);
  // The primary display of the mirror set holding `display` (itself when not mirrored).
  DisplayId primaryDisplay(DisplayId display);
  // Zero rect / zero sizes / zero numbers for an unknown display.
  Rect bounds(DisplayId display);
  // The part of the bounds the panels leave to windows: the bounds themselves where the
  // backend tells of none (or of an area outside them).
  Rect usableArea(DisplayId display);
  std::size_t pixelsWide(DisplayId display);
  std::size_t pixelsHigh(DisplayId display);
  std::uint32_t serialNumber(DisplayId display);
  std::uint32_t vendorNumber(DisplayId display);
  std::uint32_t unitNumber(DisplayId display);
  // Screens in the platform's order: the main display first, then the others in list
  // order; a mirror has no screen of its own.
  std::vector<ScreenDescription> screens();

 protected:
  // Runs every change handler once; a backend calls it once per change.
  void notifyChanged();

 private:
  struct Handlers;
  class ChangeSubscription;
  std::optional<DisplayRecord> record(DisplayId display);

  std::shared_ptr<Handlers> handlers_;
};

}  // namespace platform
