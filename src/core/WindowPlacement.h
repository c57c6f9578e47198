#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "geometry/Point.h"
#include "geometry/Rect.h"
#include "geometry/Size.h"

// Where a window stands against its displays and where it goes next: pure functions of
// frames and display bounds, so the controller gathers the values and these decide.
class WindowPlacement {
 public:
  // How much shorter than its display a window may be and still fill it.
  static constexpr double kFullscreenHeightTolerance = 30;
  // The menu-bar height taken when there is no display, as the frame computation does.
  static constexpr double kDefaultMenuBarHeight = 23;
  // Moving needs somewhere to go.
  static constexpr std::size_t kDisplaysToMove = 2;
  // What a window may miss a frame by, beyond its own size steps, and still have it: whole
  // pixels on the server against fractional frames (1024 × 0.9).
  static constexpr double kFrameSlack = 2;

  // The rect fills the display: exactly its bounds, or its full width from just below the
  // top panel down to within the tolerance of its height (a maximized window); or the same
  // against the part of the display its panels leave (`usableArea`, when not empty).
  static bool isRectFullscreen(const Rect& rect, const Rect& displayBounds, double menuBarHeight,
                               const Rect& usableArea = {});

  // The index of the display after the first one whose bounds hold `point`; the first
  // display when none holds it or the holder is the last; none with fewer than two.
  static std::optional<std::size_t> nextDisplayIndex(const std::vector<Rect>& displayBounds,
                                                     Point point);

  // Whether the window's frame is the target as far as the window can take it: a terminal
  // sizes itself in character cells, and the server in whole pixels.
  static bool hasFrame(const Rect& window, const Rect& target, Size increments);

  // Whether the window already has the target frame on its display: both fill it, or the
  // frames match within the window's size steps.
  static bool hasWindowState(const Rect& window, const Rect& target, Size increments,
                             const Rect& displayBounds, double menuBarHeight,
                             const Rect& usableArea = {});

  // A frame moved, and if need be shrunk, to lie within `bounds`.
  static Rect pulledInside(const Rect& frame, const Rect& bounds);

  // The frame a window takes when moved from display `from` to display `to`: the next
  // display's bounds when it filled its own; its own size at the next display's corner when
  // there is no display to keep proportions from; else its offset from the display's corner
  // and its size scaled by the two displays' ratio, in single precision. Where panels take
  // part of the next display (`toUsable`, when not empty), a filling window fills what they
  // leave and any other is pulled inside it.
  static Rect frameOnNextDisplay(const Rect& frame, const Rect& from, const Rect& to,
                                 bool fullscreen, const Rect& toUsable = {});

 private:
  // The offset and size scaled from one display's bounds to the other's.
  static Rect scaledToNextDisplay(const Rect& frame, const Rect& from, const Rect& to);
};
