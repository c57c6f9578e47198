#include "platform/x11/UsableAreas.h"

#include <algorithm>

namespace platform::x11 {
namespace {

// A depth beyond any screen is garbage from another program, not a panel.
constexpr double kAbsurdDepth = 100000;

bool believable(double depth) { return depth > 0 && depth <= kAbsurdDepth; }

// The band a reservation of `depth` along one edge of the root covers, over [start, end]
// (inclusive) along that edge; empty when the span is backwards.
Rect topBand(double depth, double start, double end) {
  return Rect(start, 0, end - start + 1, depth);
}
Rect bottomBand(double depth, double start, double end, Size root) {
  return Rect(start, root.height - depth, end - start + 1, depth);
}
Rect leftBand(double depth, double start, double end) {
  return Rect(0, start, depth, end - start + 1);
}
Rect rightBand(double depth, double start, double end, Size root) {
  return Rect(root.width - depth, start, depth, end - start + 1);
}

// How deep each band reaches into `m` from the edge it lies along; 0 for a band off it.
double topDepth(const Rect& m, const Rect& band) {
  return band.intersects(m) ? std::min(band.maxY(), m.maxY()) - m.y() : 0;
}
double bottomDepth(const Rect& m, const Rect& band) {
  return band.intersects(m) ? m.maxY() - std::max(band.y(), m.y()) : 0;
}
double leftDepth(const Rect& m, const Rect& band) {
  return band.intersects(m) ? std::min(band.maxX(), m.maxX()) - m.x() : 0;
}
double rightDepth(const Rect& m, const Rect& band) {
  return band.intersects(m) ? m.maxX() - std::max(band.x(), m.x()) : 0;
}

// Whether `band` lies on `monitors[index]` and on no other monitor.
bool onlyOn(const std::vector<Rect>& monitors, std::size_t index, const Rect& band) {
  if (!band.intersects(monitors[index])) return false;
  for (std::size_t i = 0; i < monitors.size(); ++i) {
    if (i != index && band.intersects(monitors[i])) return false;
  }
  return true;
}

}  // namespace

std::optional<UsableAreas::Strut> UsableAreas::strutFrom(const std::vector<std::uint32_t>& partial,
                                                         const std::vector<std::uint32_t>& full,
                                                         Size root) {
  if (partial.size() >= 12) {
    const auto v = [&partial](std::size_t i) { return double(partial[i]); };
    return Strut{v(0), v(1), v(2), v(3), v(4), v(5), v(6), v(7), v(8), v(9), v(10), v(11)};
  }
  if (full.size() >= 4) {
    const double lastX = root.width - 1, lastY = root.height - 1;
    return Strut{double(full[0]),
                 double(full[1]),
                 double(full[2]),
                 double(full[3]),
                 0,
                 lastY,
                 0,
                 lastY,
                 0,
                 lastX,
                 0,
                 lastX};
  }
  return std::nullopt;
}

UsableAreas::Insets UsableAreas::reservedBy(const Rect& monitor, Size root,
                                            const std::vector<Strut>& struts) {
  Insets in;
  for (const Strut& s : struts) {
    if (believable(s.top)) {
      in.top = std::max(in.top, topDepth(monitor, topBand(s.top, s.topStartX, s.topEndX)));
    }
    if (believable(s.bottom)) {
      in.bottom =
          std::max(in.bottom,
                   bottomDepth(monitor, bottomBand(s.bottom, s.bottomStartX, s.bottomEndX, root)));
    }
    if (believable(s.left)) {
      in.left = std::max(in.left, leftDepth(monitor, leftBand(s.left, s.leftStartY, s.leftEndY)));
    }
    if (believable(s.right)) {
      in.right = std::max(
          in.right, rightDepth(monitor, rightBand(s.right, s.rightStartY, s.rightEndY, root)));
    }
  }
  return in;
}

std::vector<Rect> UsableAreas::compute(const std::vector<Rect>& monitors, Size root,
                                       const std::vector<Strut>& struts,
                                       const std::optional<Rect>& workArea) {
  // The work area's reductions from each edge of the root, as bands along whole edges; none
  // for a work area that does not lie inside the root.
  std::optional<Rect> top, bottom, left, right;
  if (workArea && !workArea->isEmpty() && workArea->x() >= 0 && workArea->y() >= 0 &&
      workArea->maxX() <= root.width && workArea->maxY() <= root.height) {
    const Rect& w = *workArea;
    if (w.y() > 0) top = topBand(w.y(), 0, root.width - 1);
    if (w.maxY() < root.height)
      bottom = bottomBand(root.height - w.maxY(), 0, root.width - 1, root);
    if (w.x() > 0) left = leftBand(w.x(), 0, root.height - 1);
    if (w.maxX() < root.width) right = rightBand(root.width - w.maxX(), 0, root.height - 1, root);
  }
  std::vector<Rect> areas;
  areas.reserve(monitors.size());
  for (std::size_t i = 0; i < monitors.size(); ++i) {
    const Rect& m = monitors[i];
    Insets in = reservedBy(m, root, struts);
    if (top && onlyOn(monitors, i, *top)) in.top = std::max(in.top, topDepth(m, *top));
    if (bottom && onlyOn(monitors, i, *bottom))
      in.bottom = std::max(in.bottom, bottomDepth(m, *bottom));
    if (left && onlyOn(monitors, i, *left)) in.left = std::max(in.left, leftDepth(m, *left));
    if (right && onlyOn(monitors, i, *right)) in.right = std::max(in.right, rightDepth(m, *right));
    const Rect usable(m.x() + in.left, m.y() + in.top, m.width() - in.left - in.right,
                      m.height() - in.top - in.bottom);
    areas.push_back(usable.isEmpty() ? m : usable);
  }
  return areas;
}

}  // namespace platform::x11
