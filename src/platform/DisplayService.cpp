#include "platform/DisplayService.h"

#include <algorithm>
#include <map>

namespace platform {
namespace {

// Writes the identifiers of the records that `pred` accepts, at most `capacity`.
template <typename Pred>
std::int32_t fill(const std::optional<std::vector<DisplayRecord>>& records, Pred pred,
                  std::uint32_t capacity, DisplayId* displays, std::uint32_t* count) {
  std::uint32_t n = 0;
  if (records) {
    for (const DisplayRecord& r : *records) {
      // Matches beyond the capacity are dropped without an error: with capacity 2 and three
      // matches, `count` is 2 and the result is still success.
      if (n >= capacity) break;
      if (!pred(r)) continue;
      // With a null buffer the matches are still counted, though no further than `capacity`.
      if (displays) displays[n] = r.id;
      ++n;
    }
  }
  if (count) *count = n;
  // An empty list is a success with count 0; the failure code means that the backend could not
  // list the displays.
  return records ? kDisplayErrorSuccess : kDisplayErrorFailure;
}

}  // namespace

// Identifiers only go up, so a late unsubscribe cannot remove a newer handler, and the map's order
// is the order of subscription.
struct DisplayService::Handlers {
  std::map<int, ChangeHandler> byId;
  int nextId = 1;
};

class DisplayService::ChangeSubscription : public Subscription {
 public:
  ChangeSubscription(std::weak_ptr<Handlers> handlers, int id)
      : handlers_(std::move(handlers)), id_(id) {}
  ~ChangeSubscription() override {
    // The weak pointer lets a subscription outlive the service: once the table is gone there is
    // nothing to erase.
    if (const std::shared_ptr<Handlers> h = handlers_.lock()) h->byId.erase(id_);
  }

 private:
  std::weak_ptr<Handlers> handlers_;
  int id_;
};

DisplayService::DisplayService() : handlers_(std::make_shared<Handlers>()) {}

DisplayService::~DisplayService() = default;

std::unique_ptr<Subscription> DisplayService::subscribeChanges(ChangeHandler handler) {
  const int id = handlers_->nextId++;
  handlers_->byId[id] = std::move(handler);
  return std::make_unique<ChangeSubscription>(handlers_, id);
}

void DisplayService::notifyChanged() {
  // A copy: a handler may subscribe or unsubscribe; one that was dropped meanwhile is
  // not called.
  const std::shared_ptr<Handlers> handlers = handlers_;
  // The copy also keeps a handler's function alive when it drops its own subscription while
  // running. A handler added during the loop is first called at the next change.
  const std::map<int, ChangeHandler> current = handlers->byId;
  for (const auto& [id, handler] : current) {
    if (handlers->byId.count(id)) handler();
  }
}

std::optional<DisplayRecord> DisplayService::record(DisplayId display) {
  const std::optional<std::vector<DisplayRecord>> records = displayRecords();
  if (!records) return std::nullopt;
  const auto it = std::ranges::find(*records, display, &DisplayRecord::id);
  if (it == records->end()) return std::nullopt;
  return *it;
}

std::int32_t DisplayService::getActiveDisplayList(std::uint32_t capacity, DisplayId* displays,
                                                  std::uint32_t* count) {
  return fill(
      displayRecords(), [](const DisplayRecord&) { return true; }, capacity, displays, count);
}

std::int32_t DisplayService::getDisplaysWithPoint(Point point, std::uint32_t capacity,
                                                  DisplayId* displays, std::uint32_t* count) {
  return fill(
      displayRecords(), [point](const DisplayRecord& r) { return r.bounds.contains(point); },
      capacity, displays, count);
}

std::int32_t DisplayService::getDisplaysWithRect(const Rect& rect, std::uint32_t capacity,
                                                 DisplayId* displays, std::uint32_t* count) {
  return fill(
      displayRecords(), [&rect](const DisplayRecord& r) { return r.bounds.intersects(rect); },
      capacity, displays, count);
}

DisplayId DisplayService::primaryDisplay(DisplayId display) {
  const std::optional<DisplayRecord> r = record(display);
  // An unknown display comes back unchanged, just like one that leads its set or is not mirrored.
  return (r && r->mirrorOf) ? r->mirrorOf : display;
}

Rect DisplayService::bounds(DisplayId display) {
  const std::optional<DisplayRecord> r = record(display);
  return r ? r->bounds : Rect{};
}

Rect DisplayService::usableArea(DisplayId display) {
  const std::optional<DisplayRecord> r = record(display);
  if (!r) return Rect{};
  const Rect& u = r->usableArea;
  const Rect& b = r->bounds;
  const bool inside = u.width() > 0 && u.height() > 0 && u.x() >= b.x() && u.y() >= b.y() &&
                      u.maxX() <= b.maxX() && u.maxY() <= b.maxY();
  return inside ? u : b;
}

std::size_t DisplayService::pixelsWide(DisplayId display) {
  const std::optional<DisplayRecord> r = record(display);
  return r ? r->pixelsWide : 0;
}

std::size_t DisplayService::pixelsHigh(DisplayId display) {
  const std::optional<DisplayRecord> r = record(display);
  return r ? r->pixelsHigh : 0;
}

std::uint32_t DisplayService::serialNumber(DisplayId display) {
  const std::optional<DisplayRecord> r = record(display);
  return r ? r->serial : 0;
}

std::uint32_t DisplayService::vendorNumber(DisplayId display) {
  const std::optional<DisplayRecord> r = record(display);
  return r ? r->vendor : 0;
}

std::uint32_t DisplayService::unitNumber(DisplayId display) {
  const std::optional<DisplayRecord> r = record(display);
  return r ? r->unit : 0;
}

std::vector<ScreenDescription> DisplayService::screens() {
  std::vector<ScreenDescription> result;
  const std::optional<std::vector<DisplayRecord>> records = displayRecords();
  if (!records || records->empty()) return result;
  std::vector<const DisplayRecord*> order;
  const auto main = std::ranges::find(*records, true, &DisplayRecord::main);
  // The pointers refer into `records`, which stays unmodified while they are used. With displays
  // 5, 7 (main) and 9 (mirror of 7), `order` is 7, 5, 9 and the result holds 7 and 5.
  order.push_back(main != records->end() ? &*main : &records->front());
  for (const DisplayRecord& r : *records) {
    if (&r != order.front()) order.push_back(&r);
  }
  for (const DisplayRecord* r : order) {
    if (r->mirrorOf) continue;
    ScreenDescription s;
    s.deviceDescription.insert(QStringLiteral("NSScreenNumber"),
                               QVariant::fromValue<qint64>(r->id));
    result.push_back(s);
  }
  return result;
}

}  // namespace platform
