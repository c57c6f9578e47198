/*
 * Stands for a display by its numeric identifier and asks the platform's display service for its
 * geometry and numbers at each call, so answers follow the current arrangement. Lookups by point
 * or rect fetch the matching identifiers into a fixed array and leave the choice to pick(); the
 * nearest-display search falls back to measuring distances over screens(). Each lookup makes new
 * objects, so displays are compared by identifier and not by pointer.
 */
#include "core/QuartzDisplay.h"

#include <algorithm>
#include <cmath>

#include "platform/Platform.h"

namespace {

platform::DisplayService& service() { return platform::Platform::current().displays(); }

// The one rule for a point and a rect: none on error or no match, the only display when
// one is listed, else the primary of the mirror set of the first listed display.
std::shared_ptr<QuartzDisplay> pick(std::int32_t error, const platform::DisplayId* ids,
                                    std::uint32_t count) {
  // Only a positive code counts as a failure. The count is tested before ids[0] is read, because
  // with no match the array may hold nothing.
  if (error > 0 || count == 0) return nullptr;
  if (count == 1) return std::make_shared<QuartzDisplay>(ids[0]);
  // With matches 7 and 9 this asks for the primary of 7; 9 is not considered.
  return std::make_shared<QuartzDisplay>(service().primaryDisplay(ids[0]));
}

}  // namespace

std::shared_ptr<QuartzDisplay> QuartzDisplay::initWithCGDirectDisplayId(std::uint32_t displayId) {
  return std::make_shared<QuartzDisplay>(displayId);
}

std::shared_ptr<QuartzDisplay> QuartzDisplay::initWithPoint(Point point) {
  platform::DisplayId ids[kMaxDisplays];
  std::uint32_t count = 0;
  const std::int32_t error = service().getDisplaysWithPoint(point, kMaxDisplays, ids, &count);
  // The count is cut to the array's size, in case the service reports more matches than it had
  // room for.
  return pick(error, ids, std::min(count, kMaxDisplays));
}

std::shared_ptr<QuartzDisplay> QuartzDisplay::initWithRect(const Rect& rect) {
  platform::DisplayId ids[kMaxDisplays];
  std::uint32_t count = 0;
  const std::int32_t error = service().getDisplaysWithRect(rect, kMaxDisplays, ids, &count);
  return pick(error, ids, std::min(count, kMaxDisplays));
}

std::shared_ptr<QuartzDisplay> QuartzDisplay::nearestDisplayForRect(const Rect& rect) {
  // A display the service finds for the rect wins without any measuring; an error in that lookup
  // also leads to the search below.
  if (std::shared_ptr<QuartzDisplay> found = initWithRect(rect)) return found;
  // The gap between the rect and each screen, by axis (0 where they overlap in that axis).
  const auto gap = [&rect](const Rect& b) {
    // At most one difference is positive for a normal rect. A rect spanning x 100 to 300 and a
    // screen starting at 500 give 500 - 300 = 200; gaps of 30 and 40 on the two axes give a
    // distance of 50.
    const double dx = std::max({0.0, b.x() - rect.maxX(), rect.x() - b.maxX()});
    const double dy = std::max({0.0, b.y() - rect.maxY(), rect.y() - b.maxY()});
    return std::hypot(dx, dy);
  };
  // Screens come primary first; only a strictly nearer one replaces it, so a tie or a
  // frame without numbers (NaN) keeps the primary.
  std::shared_ptr<QuartzDisplay> nearest;
  // Not compared until a first screen is taken: the test for a null nearest accepts that one
  // whatever its gap.
  double nearestGap = 0;
  for (std::shared_ptr<QuartzDisplay>& screen : screens()) {
    const double g = gap(screen->bounds());
    if (!nearest || g < nearestGap) {
      // The loop owns the temporary list, so its pointer can be moved out; the gap was measured
      // before, as the entry is null afterwards.
      nearest = std::move(screen);
      nearestGap = g;
    }
  }
  // Null when the service lists no screens, so callers must check.
  return nearest;
}

std::uint32_t QuartzDisplay::numberOfDisplays() {
  platform::DisplayId ids[kMaxDisplays];
  std::uint32_t count = 0;
  // On an error the list is taken as empty.
  if (service().getActiveDisplayList(kMaxDisplays, ids, &count) > 0) return 0;
  // The same limit as in displays(), so for the same service answer the number equals that list's
  // size.
  return std::min(count, kMaxDisplays);
}

std::vector<std::shared_ptr<QuartzDisplay>> QuartzDisplay::displays() {
  platform::DisplayId ids[kMaxDisplays];
  std::uint32_t count = 0;
  std::vector<std::shared_ptr<QuartzDisplay>> result;
  if (service().getActiveDisplayList(kMaxDisplays, ids, &count) > 0) return result;
  count = std::min(count, kMaxDisplays);
  for (std::uint32_t i = 0; i < count; ++i)
    result.push_back(std::make_shared<QuartzDisplay>(ids[i]));
  return result;
}

// Built from the screen descriptions and not from the active display list, so kMaxDisplays does
// not limit it. A description without a number gives identifier 0.
std::vector<std::shared_ptr<QuartzDisplay>> QuartzDisplay::screens() {
  std::vector<std::shared_ptr<QuartzDisplay>> result;
  for (const platform::ScreenDescription& s : service().screens()) {
    // Read as a signed integer and truncated to 32 bits.
    const qint64 number = s.deviceDescription.value(QStringLiteral("NSScreenNumber")).toLongLong();
    result.push_back(std::make_shared<QuartzDisplay>(static_cast<std::uint32_t>(number)));
  }
  return result;
}

Rect QuartzDisplay::bounds() const { return service().bounds(displayId_); }

Rect QuartzDisplay::usableArea() const { return service().usableArea(displayId_); }

Size QuartzDisplay::pixelSize() const {
  return {static_cast<double>(service().pixelsWide(displayId_)),
          static_cast<double>(service().pixelsHigh(displayId_))};
}

// The index counts in the service's screen order, the one screens() keeps: with numbers 5 and 9,
// display 9 gets 1. A display not listed gives -1, which must be ruled out before indexing.
int QuartzDisplay::screen() const {
  const std::vector<platform::ScreenDescription> list = service().screens();
  for (std::size_t i = 0; i < list.size(); ++i) {
    const auto number = static_cast<std::uint32_t>(
        list[i].deviceDescription.value(QStringLiteral("NSScreenNumber")).toULongLong());
    if (number == displayId_) return static_cast<int>(i);
  }
  return -1;
}

QString QuartzDisplay::serialNumber() const {
  return QString::number(service().serialNumber(displayId_));
}

QString QuartzDisplay::vendorNumber() const {
  return QString::number(service().vendorNumber(displayId_));
}

QString QuartzDisplay::unitNumber() const {
  return QString::number(service().unitNumber(displayId_));
}

QString QuartzDisplay::serialAndVendorAndUnit() const {
  // The separators keep different numbers apart: 1, 23, 4 gives 1_23_4 and 12, 3, 4 gives 12_3_4.
  return serialNumber() + QLatin1Char('_') + vendorNumber() + QLatin1Char('_') + unitNumber();
}

double QuartzDisplay::menuBarHeight() const { return service().menuBarHeight(displayId_); }

bool QuartzDisplay::isEqualToDisplay(const QuartzDisplay* other) const {
  // A null pointer equals no display.
  return other && other->displayId_ == displayId_;
}

QString QuartzDisplay::description() const {
  const Rect b = bounds();
  const Size p = pixelSize();
  // The address tells apart two objects for one display. Sizes print with six decimals, so a width
  // of 1440 reads 1440.000000px.
  return QString::asprintf("<QuartzDisplay:%p> (displayId:%u, x:%f, y:%f, width:%fpx, height:%fpx)",
                           static_cast<const void*>(this), displayId_, b.x(), b.y(), p.width,
                           p.height);
}
