/*
 * Keeps the simulated displays in one vector whose order carries meaning, because the first entry
 * is the main display. Methods look a display up by id through find, and those given an unknown id
 * leave the list as it is. Attaching and resizing both go through place, which settles bounds and
 * pixels before the subscribers are notified. displayRecords then turns the vector into the
 * records the rest of the program reads.
 */
#include "platform/sim/SimDisplays.h"

#include <algorithm>

namespace platform::sim {

// The pointer goes into the vector, so it must not be kept across an attach, detach, setMain or
// clear.
SimDisplays::Display* SimDisplays::find(DisplayId id) {
  const auto it = std::ranges::find(displays_, id, &Display::id);
  return it == displays_.end() ? nullptr : &*it;
}

void SimDisplays::attach(DisplayId id, const Rect& bounds, Size pixels) {
  // Attaching an id again replaces the old entry and puts it last, so a main display attached
  // again loses its first place when others exist.
  std::erase_if(displays_, [id](const Display& d) { return d.id == id; });
  Display d;
  d.id = id;
  displays_.push_back(d);
  place(id, bounds, pixels);
  notifyChanged();
}

void SimDisplays::detach(DisplayId id) {
  if (!find(id)) return;
  std::erase_if(displays_, [id](const Display& d) { return d.id == id; });
  // Mirrors of the detached display become displays of their own and keep the bounds they had.
  for (Display& d : displays_) {
    if (d.mirrorOf == id) d.mirrorOf = 0;
  }
  notifyChanged();
}

void SimDisplays::move(DisplayId id, Point origin) {
  Display* d = find(id);
  if (!d || d->bounds.origin == origin) return;
  d->bounds.origin = origin;
  notifyChanged();
}

void SimDisplays::resize(DisplayId id, const Rect& bounds, Size pixels) {
  if (!find(id)) return;
  place(id, bounds, pixels);
  notifyChanged();
}

// The display must already be in the list, as the result of find is used unchecked.
void SimDisplays::place(DisplayId id, const Rect& bounds, Size pixels) {
  Display* d = find(id);
  d->bounds = bounds;
  d->pixels = (pixels == Size{}) ? bounds.size : pixels;
}

void SimDisplays::mirror(DisplayId id, DisplayId primary) {
  Display* d = find(id);
  const Display* p = find(primary);
  if (!d || !p || id == primary) return;
  d->mirrorOf = primary;
  d->bounds = p->bounds;
  notifyChanged();
}

void SimDisplays::setMain(DisplayId id) {
  const auto it = std::ranges::find(displays_, id, &Display::id);
  if (it == displays_.end() || it == displays_.begin()) return;
  // Brings the chosen display to the front and keeps the others in order: with 1, 2, 3 attached,
  // setMain(3) gives 3, 1, 2.
  std::rotate(displays_.begin(), it, it + 1);
  notifyChanged();
}

void SimDisplays::setIdentity(DisplayId id, std::uint32_t serial, std::uint32_t vendor,
                              std::uint32_t unit) {
  if (Display* d = find(id)) {
    d->serial = serial;
    d->vendor = vendor;
    d->unit = unit;
    notifyChanged();
  }
}

void SimDisplays::setMenuBarHeight(DisplayId id, double height) {
  if (Display* d = find(id)) d->menuBarHeight = height;
}

void SimDisplays::setUsableArea(DisplayId id, const Rect& area) {
  if (Display* d = find(id)) {
    d->usableArea = area;
    notifyChanged();
  }
}

void SimDisplays::clear() {
  if (displays_.empty()) return;
  displays_.clear();
  notifyChanged();
}

std::optional<std::vector<DisplayRecord>> SimDisplays::displayRecords() {
  // A failed listing is nullopt, which callers can tell from the empty vector of a desktop without
  // displays.
  if (listingFails_) return std::nullopt;
  std::vector<DisplayRecord> records;
  records.reserve(displays_.size());
  for (const Display& d : displays_) {
    DisplayRecord r;
    r.id = d.id;
    r.bounds = d.bounds;
    r.usableArea = d.usableArea;
    r.pixelsWide = static_cast<std::size_t>(d.pixels.width);
    r.pixelsHigh = static_cast<std::size_t>(d.pixels.height);
    r.mirrorOf = d.mirrorOf;
    // Nothing has been pushed yet for the first display, so it alone is marked main.
    r.main = records.empty();
    r.serial = d.serial;
    r.vendor = d.vendor;
    r.unit = d.unit;
    records.push_back(r);
  }
  return records;
}

double SimDisplays::menuBarHeight(DisplayId display) {
  const Display* d = find(display);
  return d ? d->menuBarHeight : 0;
}

}  // namespace platform::sim
