#include "platform/sim/SimDisplays.h"

#include <algorithm>

namespace platform::sim {

SimDisplays::Display* SimDisplays::find(DisplayId id) {
  for (Display& d : displays_) {
    if (d.id == id) return &d;
  }
  return nullptr;
}

void SimDisplays::attach(DisplayId id, const Rect& bounds, Size pixels) {
  detach(id);
  Display d;
  d.id = id;
  d.bounds = bounds;
  d.pixels = (pixels == Size{}) ? bounds.size : pixels;
  displays_.push_back(d);
}

void SimDisplays::detach(DisplayId id) {
  std::erase_if(displays_, [id](const Display& d) { return d.id == id; });
  for (Display& d : displays_) {
    if (d.mirrorOf == id) d.mirrorOf = 0;
  }
}

void SimDisplays::move(DisplayId id, Point origin) {
  if (Display* d = find(id)) d->bounds.origin = origin;
}

void SimDisplays::resize(DisplayId id, const Rect& bounds, Size pixels) {
  if (Display* d = find(id)) {
    d->bounds = bounds;
    d->pixels = (pixels == Size{}) ? bounds.size : pixels;
  }
}

void SimDisplays::mirror(DisplayId id, DisplayId primary) {
  Display* d = find(id);
  Display* p = find(primary);
  if (!d || !p || id == primary) return;
  d->mirrorOf = primary;
  d->bounds = p->bounds;
}

void SimDisplays::setMain(DisplayId id) {
  auto it = std::find_if(displays_.begin(), displays_.end(),
                         [id](const Display& d) { return d.id == id; });
  if (it != displays_.end()) std::rotate(displays_.begin(), it, it + 1);
}

void SimDisplays::setIdentity(DisplayId id, std::uint32_t serial, std::uint32_t vendor,
                              std::uint32_t unit) {
  if (Display* d = find(id)) {
    d->serial = serial;
    d->vendor = vendor;
    d->unit = unit;
  }
}

void SimDisplays::setMenuBarHeight(DisplayId id, double height) {
  if (Display* d = find(id)) d->menuBarHeight = height;
}

template <typename Pred>
std::int32_t SimDisplays::fill(Pred pred, std::uint32_t capacity, DisplayId* displays,
                               std::uint32_t* count) {
  std::uint32_t n = 0;
  if (queryError_ == 0) {
    for (const Display& d : displays_) {
      if (n >= capacity) break;
      if (!pred(d)) continue;
      if (displays) displays[n] = d.id;
      ++n;
    }
  }
  if (count) *count = n;
  return queryError_;
}

std::int32_t SimDisplays::getActiveDisplayList(std::uint32_t capacity, DisplayId* displays,
                                               std::uint32_t* count) {
  return fill([](const Display&) { return true; }, capacity, displays, count);
}

std::int32_t SimDisplays::getDisplaysWithPoint(Point point, std::uint32_t capacity,
                                               DisplayId* displays, std::uint32_t* count) {
  return fill([point](const Display& d) { return d.bounds.contains(point); }, capacity, displays,
              count);
}

std::int32_t SimDisplays::getDisplaysWithRect(const Rect& rect, std::uint32_t capacity,
                                              DisplayId* displays, std::uint32_t* count) {
  return fill([&rect](const Display& d) { return d.bounds.intersects(rect); }, capacity, displays,
              count);
}

DisplayId SimDisplays::primaryDisplay(DisplayId display) {
  const Display* d = find(display);
  return (d && d->mirrorOf) ? d->mirrorOf : display;
}

Rect SimDisplays::bounds(DisplayId display) {
  const Display* d = find(display);
  return d ? d->bounds : Rect{};
}

std::size_t SimDisplays::pixelsWide(DisplayId display) {
  const Display* d = find(display);
  return d ? static_cast<std::size_t>(d->pixels.width) : 0;
}

std::size_t SimDisplays::pixelsHigh(DisplayId display) {
  const Display* d = find(display);
  return d ? static_cast<std::size_t>(d->pixels.height) : 0;
}

std::uint32_t SimDisplays::serialNumber(DisplayId display) {
  const Display* d = find(display);
  return d ? d->serial : 0;
}

std::uint32_t SimDisplays::vendorNumber(DisplayId display) {
  const Display* d = find(display);
  return d ? d->vendor : 0;
}

std::uint32_t SimDisplays::unitNumber(DisplayId display) {
  const Display* d = find(display);
  return d ? d->unit : 0;
}

std::vector<ScreenDescription> SimDisplays::screens() {
  std::vector<ScreenDescription> result;
  for (const Display& d : displays_) {
    if (d.mirrorOf) continue;
    ScreenDescription s;
    s.deviceDescription.insert(QStringLiteral("NSScreenNumber"), QVariant::fromValue<qint64>(d.id));
    result.push_back(s);
  }
  return result;
}

double SimDisplays::menuBarHeight(DisplayId display) {
  const Display* d = find(display);
  return d ? d->menuBarHeight : 0;
}

}  // namespace platform::sim
