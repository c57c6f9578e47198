#include "platform/x11/UsableAreas.h"

#include <algorithm>
#include <cmath>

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

// A window's edge this close to a monitor's edge lies against it (borders, rounding).
constexpr double kTouch = 2;

struct Span {
  double lo, hi;
};
Span along(const Rect& r, bool vertical) {
  return vertical ? Span{r.y(), r.maxY()} : Span{r.x(), r.maxX()};
}
Span across(const Rect& r, bool vertical) {
  return vertical ? Span{r.x(), r.maxX()} : Span{r.y(), r.maxY()};
}
double overlap(Span a, Span b) {
  return std::max(0.0, std::min(a.hi, b.hi) - std::max(a.lo, b.lo));
}

// How much one side of the work area takes off monitor `m`: the side at the start (`low`:
// top, left) or the end of the vertical or horizontal axis. It takes the band between the
// work area's edge and the monitor's own edge there, if the edge runs through the monitor
// and a panel lies in that band against the monitor's edge, covering half of the monitor
// across at least. A work area is one rectangle for the whole desktop, and managers shape
// it their own ways (the intersection of the monitors' work areas, the main monitor's
// alone, the root less a bar's height wherever the bar is): a panel to be seen is what
// tells which monitor a reduction is for.
double workAreaDepth(const Rect& m, const Rect& workArea, const std::vector<Rect>& panels,
                     bool vertical, bool low) {
  const Span mine = along(m, vertical);
  const Span area = along(workArea, vertical);
  const double edge = low ? area.lo : area.hi;
  if (!(mine.lo < edge && edge < mine.hi)) return 0;
  if (overlap(across(m, vertical), across(workArea, vertical)) <= 0) return 0;
  const double monitorEdge = low ? mine.lo : mine.hi;
  const double depth = std::abs(edge - monitorEdge);
  const Span band = low ? Span{monitorEdge, edge} : Span{edge, monitorEdge};
  const double wide = (across(m, vertical).hi - across(m, vertical).lo) / 2;
  for (const Rect& panel : panels) {
    const Span p = along(panel, vertical);
    // Against the edge, within the band, and filling it half at least (managers keep
    // windows of a pixel along the root's edges).
    const bool against = low ? std::abs(p.lo - monitorEdge) <= kTouch && p.hi <= edge + kTouch
                             : std::abs(p.hi - monitorEdge) <= kTouch && p.lo >= edge - kTouch;
    if (against && overlap(p, band) >= depth / 2 &&
        overlap(across(panel, vertical), across(m, vertical)) >= wide)
      return depth;
  }
  return 0;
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
                                       const std::optional<Rect>& workArea,
                                       const std::vector<Rect>& panels) {
  // A work area that does not lie inside the root says nothing.
  const bool haveWorkArea = workArea && !workArea->isEmpty() && workArea->x() >= 0 &&
                            workArea->y() >= 0 && workArea->maxX() <= root.width &&
                            workArea->maxY() <= root.height;
  std::vector<Rect> areas;
  areas.reserve(monitors.size());
  for (const Rect& m : monitors) {
    Insets in = reservedBy(m, root, struts);
    if (haveWorkArea) {
      in.top = std::max(in.top, workAreaDepth(m, *workArea, panels, true, true));
      in.bottom = std::max(in.bottom, workAreaDepth(m, *workArea, panels, true, false));
      in.left = std::max(in.left, workAreaDepth(m, *workArea, panels, false, true));
      in.right = std::max(in.right, workAreaDepth(m, *workArea, panels, false, false));
    }
    const Rect usable(m.x() + in.left, m.y() + in.top, m.width() - in.left - in.right,
                      m.height() - in.top - in.bottom);
    areas.push_back(usable.isEmpty() ? m : usable);
  }
  return areas;
}

}  // namespace platform::x11
