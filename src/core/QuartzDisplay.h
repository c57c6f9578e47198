#pragma once

#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

#include "geometry/Rect.h"
#include "geometry/Size.h"
#include "platform/DisplayService.h"

// One attached display, known by its identifier. Geometry is asked of the platform on
// every read, so an object that outlives a rearrangement reports the new geometry.
class QuartzDisplay {
 public:
  static constexpr std::uint32_t kMaxDisplays = platform::DisplayService::kMaxDisplays;

  explicit QuartzDisplay(std::uint32_t displayId = 0) : displayId_(displayId) {}

  static std::shared_ptr<QuartzDisplay> initWithCGDirectDisplayId(std::uint32_t displayId);
  // The display holding the point / meeting the rect; none on error or no match.
  static std::shared_ptr<QuartzDisplay> initWithPoint(Point point);
  static std::shared_ptr<QuartzDisplay> initWithRect(const Rect& rect);
  // The display for a window's frame that always finds one while any display is attached:
  // initWithRect's when the rect meets a display, else the screen whose bounds lie nearest
  // to it (a window left on an unplugged monitor), the primary display winning ties.
  static std::shared_ptr<QuartzDisplay> nearestDisplayForRect(const Rect& rect);

  static std::uint32_t numberOfDisplays();
  static std::vector<std::shared_ptr<QuartzDisplay>> displays();
  static std::vector<std::shared_ptr<QuartzDisplay>> screens();

  Rect bounds() const;
  // The part of the bounds the desktop's panels leave to windows (the bounds without panels).
  Rect usableArea() const;
  Size pixelSize() const;
  // The index in the screen list of the screen showing this display, or -1.
  int screen() const;
  QString serialNumber() const;
  QString vendorNumber() const;
  QString unitNumber() const;
  QString serialAndVendorAndUnit() const;
  // Height of the menu bar (top panel) on this display.
  double menuBarHeight() const;
  bool isEqualToDisplay(const QuartzDisplay* other) const;
  QString description() const;

  std::uint32_t displayId() const { return displayId_; }
  void setDisplayId(std::uint32_t displayId) { displayId_ = displayId; }

 private:
  std::uint32_t displayId_;
};
