// Frame computation of a window state on a display, and writing it to a window.

#include <algorithm>
#include <cmath>

#include "accessibility/AccessibilityElement.h"
#include "core/QuartzDisplay.h"
#include "core/WindowPlacement.h"
#include "core/WindowState.h"

namespace {

// The menu-bar height taken for a null or missing display.
constexpr double kDefaultMenuBarHeight = 23;

bool settable(const std::shared_ptr<AccessibilityElement>& element) {
  return element && element->areAttributesSettable(
                        {NSAccessibilityPositionAttribute, NSAccessibilitySizeAttribute});
}

Rect boundsOf(const std::shared_ptr<QuartzDisplay>& display) {
  return display ? display->bounds() : Rect();
}

Size pixelSizeOf(const std::shared_ptr<QuartzDisplay>& display) {
  return display ? display->pixelSize() : Size();
}

// What the panels leave of the display; its bounds where there are none.
Rect usableOf(const std::shared_ptr<QuartzDisplay>& display) {
  return display ? display->usableArea() : Rect();
}

// A display that is no longer attached (zero bounds) counts as none, so that mapping onto it
// gives the same frame as mapping onto a null display.
double menuBarHeightOf(const std::shared_ptr<QuartzDisplay>& display, const Rect& bounds) {
  return display && bounds != Rect() ? display->menuBarHeight() : kDefaultMenuBarHeight;
}

// The captured frame W, mapped proportionally from the captured display bounds O onto the
// display: edges in double precision in the order written, x and y rounded half away from
// zero, then moved up by the menu bar and grown by it.
Rect mappedFrame(const Rect& w, const Rect& o, const std::shared_ptr<QuartzDisplay>& display) {
  const Rect d = boundsOf(display);
  if (o == d) return w;
  // A state captured while its window lay on no display has no size to map from; it is
  // taken as captured on the target display, so its frame is written unchanged.
  if (o.width() == 0 || o.height() == 0) return w;
  const double menuBar = menuBarHeightOf(display, d);
  const double x = std::round(((w.x() - o.x()) / o.width()) * d.width() + d.x());
  const double y = std::round(((w.y() - o.y()) / o.height()) * d.height() + d.y()) - menuBar;
  const double width = (w.width() / o.width()) * d.width();
  const double height = (w.height() / o.height()) * d.height() + menuBar;
  return Rect(x, y, width, height);
}

// The mapped frame, fitted into what the panels leave of the display when they take part
// of it: the stored frame keeps its meaning against the display bounds, and the window stays
// clear of the panels, its title bar on the screen.
Rect customFrame(const Rect& w, const Rect& o, const std::shared_ptr<QuartzDisplay>& display) {
  const Rect frame = mappedFrame(w, o, display);
  const Rect u = usableOf(display);
  if (u == boundsOf(display) || u.isEmpty()) return frame;
  return WindowPlacement::pulledInside(frame, u);
}

// One axis of the default frame: its length and, when the scale is below 1, its centred
// origin, either rounded up in single precision (computed frames) or as is (written frames).
void defaultAxis(double pixels, double origin, double scale, bool roundUp, double* start,
                 double* length) {
  const double s = std::min(1.0, scale);
  *length = pixels * s;
  *start = origin;
  if (s < 1) {
    const double centred = (pixels - *length) * 0.5 + origin;
    *start = roundUp ? static_cast<double>(std::ceil(static_cast<float>(centred))) : centred;
  }
}

// A fraction of the display, centred: sized in the display's pixels, placed from its origin;
// where panels take part of the display, the same within what they leave.
Rect defaultFrame(Size scale, const std::shared_ptr<QuartzDisplay>& display, bool roundUp) {
  const Rect d = boundsOf(display);
  Size p = pixelSizeOf(display);
  Point origin = d.origin;
  const Rect u = usableOf(display);
  if (u != d && !u.isEmpty() && d.width() > 0 && d.height() > 0) {
    p = {u.width() * p.width / d.width(), u.height() * p.height / d.height()};
    origin = u.origin;
  }
  Rect frame;
  defaultAxis(p.width, origin.x, scale.width, roundUp, &frame.origin.x, &frame.size.width);
  defaultAxis(p.height, origin.y, scale.height, roundUp, &frame.origin.y, &frame.size.height);
  return frame;
}

// The position and size go together, as one request: a window that could not take the
// position before it had its new size takes both at once.
void writeFrame(const std::shared_ptr<AccessibilityElement>& element, const Rect& frame) {
  element->setFrame(frame);
}

}  // namespace

Rect WindowState::getSizePositionForWindowElement(
    const std::shared_ptr<AccessibilityElement>& element,
    const std::shared_ptr<QuartzDisplay>& display) const {
  if (!settable(element)) return Rect();
  if (fields_.isDefault) return getDefaultSizePositionForWindowElement(element, display);
  return customFrame(fields_.originalWindowRect, fields_.originalQuartzDisplayBounds, display);
}

Rect WindowState::getDefaultSizePositionForWindowElement(
    const std::shared_ptr<AccessibilityElement>& element,
    const std::shared_ptr<QuartzDisplay>& display) const {
  if (!settable(element)) return Rect();
  if (!fields_.isDefault) return getSizePositionForWindowElement(element, display);
  return defaultFrame(fields_.windowScale, display, /*roundUp=*/true);
}

bool WindowState::applyToWindowElement(const std::shared_ptr<AccessibilityElement>& element,
                                       const std::shared_ptr<QuartzDisplay>& display) const {
  if (!settable(element)) return false;
  if (fields_.isDefault) return applyDefaultToWindowElement(element, display);
  std::shared_ptr<QuartzDisplay> target = display;
  if (fields_.prefersDisplay) {
    // The first active display of the captured size, wherever it lies.
    const Size captured = fields_.originalQuartzDisplayBounds.size;
    for (const std::shared_ptr<QuartzDisplay>& candidate : QuartzDisplay::displays()) {
      if (candidate->bounds().size == captured) {
        target = candidate;
        break;
      }
    }
  }
  writeFrame(element,
             customFrame(fields_.originalWindowRect, fields_.originalQuartzDisplayBounds, target));
  return true;
}

bool WindowState::applyDefaultToWindowElement(const std::shared_ptr<AccessibilityElement>& element,
                                              const std::shared_ptr<QuartzDisplay>& display) const {
  if (!settable(element)) return false;
  if (!fields_.isDefault) return applyToWindowElement(element, display);
  writeFrame(element, defaultFrame(fields_.windowScale, display, /*roundUp=*/false));
  return true;
}
