#pragma once

#include <xcb/xcb.h>

#include <memory>
#include <vector>

#include "platform/DisplayService.h"

namespace platform::x11 {

class X11Connection;

// Displays from RandR 1.5 monitors (else the CRTCs in use, else the root window). A
// display's identifier is its monitor's name atom (a CRTC's id, 1 for the root), stable for
// the life of the server. The list is read once per turn of the main loop (and again
// after RandR reports a change).
class X11Displays : public DisplayService {
 public:
  struct Monitor {
    DisplayId id = 0;
    Rect bounds;
    bool primary = false;
    std::uint32_t serial = 0;
    std::uint32_t vendor = 0;
    std::uint32_t unit = 0;
  };

  explicit X11Displays(X11Connection& connection);
  ~X11Displays() override;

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

  // The monitors in RandR order (cached).
  const std::vector<Monitor>& monitors();
  // Forgets the cache; the next query reads the server again.
  void invalidate() { valid_ = false; }

 private:
  const Monitor* find(DisplayId display);
  void readMonitors();
  bool readRandrMonitors();
  bool readRandrCrtcs();
  void readEdid(const std::vector<std::pair<std::size_t, std::uint32_t>>& outputs);
  static std::int32_t fill(const std::vector<DisplayId>& ids, std::uint32_t capacity,
                           DisplayId* displays, std::uint32_t* count);

  X11Connection& connection_;
  int listener_ = 0;
  bool haveRandr_ = false;
  int randrMinor_ = 0;
  std::uint8_t randrEventBase_ = 0;
  bool valid_ = false;
  std::vector<Monitor> monitors_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace platform::x11
