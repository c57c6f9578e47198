#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "geometry/Rect.h"
#include "geometry/Size.h"

namespace platform::x11 {

// What the desktop's panels leave of each monitor. X11 panels reserve bands along the edges
// of the whole root window (struts), and the manager publishes one usable rectangle for the
// whole root (_NET_WORKAREA); a monitor's usable area is its bounds less the bands that fall
// on it. Pure functions of numbers, so that layouts can be tried without a server.
class UsableAreas {
 public:
  // A panel's reservation (_NET_WM_STRUT_PARTIAL): on each side the depth of the band from
  // that edge of the root, and the first and last pixel along the edge that the band covers.
  struct Strut {
    double left = 0, right = 0, top = 0, bottom = 0;
    double leftStartY = 0, leftEndY = 0, rightStartY = 0, rightEndY = 0;
    double topStartX = 0, topEndX = 0, bottomStartX = 0, bottomEndX = 0;
    friend bool operator==(const Strut&, const Strut&) = default;
  };
  // How deep the reservations reach into a monitor from each of its edges.
  struct Insets {
    double left = 0, right = 0, top = 0, bottom = 0;
    friend bool operator==(const Insets&, const Insets&) = default;
  };

  // The reservation of a window from its _NET_WM_STRUT_PARTIAL (12 numbers), else its
  // _NET_WM_STRUT (4 numbers, bands along whole edges); none when neither holds enough.
  static std::optional<Strut> strutFrom(const std::vector<std::uint32_t>& partial,
                                        const std::vector<std::uint32_t>& full, Size root);
  // How deep the struts reach into `monitor` from each of its edges. A band counts on the
  // monitors it overlaps; an absurd depth (beyond any screen) counts as none.
  static Insets reservedBy(const Rect& monitor, Size root, const std::vector<Strut>& struts);
  // Each monitor's usable area: its bounds less what the struts reserve on it, and less what
  // `workArea` (the manager's usable part of the root; none when unknown) takes off a side
  // where its edge runs through the monitor and one of `panels` (the outer rectangles of
  // the mapped windows that may be bars: the root's children other than clients) lies in
  // that band against the monitor's edge. A work area spans every monitor, and managers
  // shape it to the monitors in their own ways: a reduction no panel on a monitor explains
  // does not count there (a bar on the left monitor does not shorten the right one). Where
  // the reservations would leave nothing, the bounds stay.
  static std::vector<Rect> compute(const std::vector<Rect>& monitors, Size root,
                                   const std::vector<Strut>& struts,
                                   const std::optional<Rect>& workArea,
                                   const std::vector<Rect>& panels);
};

}  // namespace platform::x11
