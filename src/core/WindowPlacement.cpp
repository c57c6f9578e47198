/*
 * Decides by plain arithmetic whether a window fills its display or already has a wanted frame,
 * and works out its frame on another display. The fullscreen test is also the first half of the
 * wanted-frame test. A move scales the frame by the ratio of the two displays' full bounds, and
 * only then fits it into the area the panels leave. Nothing is kept between calls.
 */
#include "core/WindowPlacement.h"

#include <algorithm>
#include <cmath>

// On a 1920 × 1080 display at the origin with a 23 high bar, a full-width rect at y 23 passes from
// a height of 1050 up; 1049 fails.
bool WindowPlacement::isRectFullscreen(const Rect& rect, const Rect& b, double menuBarHeight,
                                       const Rect& usableArea) {
  // The band the top panel takes: a maximized window starts below it.
  if (rect.x() == b.x() && rect.y() == b.y() + menuBarHeight && rect.width() == b.width() &&
      rect.height() >= b.height() - kFullscreenHeightTolerance)
    return true;
  if (rect == b) return true;
  const Rect& u = usableArea;
  // This test has an upper limit too: a rect taller than the usable area does not fill it.
  return !u.isEmpty() && rect.x() == u.x() && rect.y() == u.y() && rect.width() == u.width() &&
         rect.height() <= u.height() && rect.height() >= u.height() - kFullscreenHeightTolerance;
}

std::optional<std::size_t> WindowPlacement::nextDisplayIndex(const std::vector<Rect>& displayBounds,
                                                             Point point) {
  for (std::size_t i = 0; i < displayBounds.size(); ++i) {
    if (!displayBounds[i].contains(point)) continue;
    if (i + 1 < displayBounds.size()) return i + 1;
    // The holder is the last display, so the choice wraps round to index 0 below.
    break;
  }
  if (displayBounds.size() >= kDisplaysToMove) return 0;
  return std::nullopt;
}

bool WindowPlacement::hasFrame(const Rect& window, const Rect& target, Size increments) {
  const auto near = [](double a, double b, double step) {
    // With a step of 10 and the slack of 2, 800 matches 812 but not 813.
    return std::fabs(a - b) <= step + kFrameSlack;
  };
  return near(window.x(), target.x(), increments.width) &&
         near(window.y(), target.y(), increments.height) &&
         near(window.width(), target.width(), increments.width) &&
         near(window.height(), target.height(), increments.height);
}

bool WindowPlacement::hasWindowState(const Rect& window, const Rect& target, Size increments,
                                     const Rect& displayBounds, double menuBarHeight,
                                     const Rect& usableArea) {
  return (isRectFullscreen(window, displayBounds, menuBarHeight, usableArea) &&
          isRectFullscreen(target, displayBounds, menuBarHeight, usableArea)) ||
         hasFrame(window, target, increments);
}

Rect WindowPlacement::pulledInside(const Rect& frame, const Rect& bounds) {
  // The size is cut first: std::clamp needs its upper limit not to lie below the lower one. With
  // bounds from 0 to 1000, a frame at 900 and 300 wide lands at 700.
  const double width = std::min(frame.width(), bounds.width());
  const double height = std::min(frame.height(), bounds.height());
  return Rect(std::clamp(frame.x(), bounds.x(), bounds.maxX() - width),
              std::clamp(frame.y(), bounds.y(), bounds.maxY() - height), width, height);
}

Rect WindowPlacement::frameOnNextDisplay(const Rect& frame, const Rect& from, const Rect& to,
                                         bool fullscreen, const Rect& toUsable) {
  const bool panels = !toUsable.isEmpty() && toUsable != to;
  if (fullscreen) return panels ? toUsable : to;
  const Rect moved = scaledToNextDisplay(frame, from, to);
  return panels ? pulledInside(moved, toUsable) : moved;
}

Rect WindowPlacement::scaledToNextDisplay(const Rect& frame, const Rect& from, const Rect& to) {
  if (from.isEmpty()) return Rect(to.x(), to.y(), frame.width(), frame.height());
  // The scale factors and the offsets are single precision.
  const float sx = static_cast<float>(to.width() / from.width());
  const float sy = static_cast<float>(to.height() / from.height());
  // From a display at x 1920, 1920 wide, to one at 0, 960 wide, a frame at 2400 has offset 480 and
  // factor 0.5, so it lands at 240.
  const float offX =
      std::fabs(std::fabs(static_cast<float>(from.x())) - std::fabs(static_cast<float>(frame.x())));
  const float offY =
      std::fabs(std::fabs(static_cast<float>(from.y())) - std::fabs(static_cast<float>(frame.y())));
  return Rect(static_cast<double>(offX * sx) + to.x(), static_cast<double>(offY * sy) + to.y(),
              sx * frame.width(), sy * frame.height());
}
