// Applying a window state to the focused window, moving that window to the next display,
// and finding a state by its name.

#include <algorithm>
#include <cmath>

#include "accessibility/AccessibilityElement.h"
#include "accessibility/AccessibilityHelper.h"
#include "app/StatusItemController.h"
#include "core/Model.h"
#include "core/QuartzDisplay.h"
#include "core/WindowState.h"
#include "platform/Platform.h"
#include "system/Tracking.h"
#include "system/WorkspaceUtils.h"

namespace {

// How much shorter than its display a window may be and still fill it.
constexpr double kFullscreenHeightTolerance = 30;
// The menu-bar height taken when there is no display, as the frame computation does.
constexpr double kDefaultMenuBarHeight = 23;
// Moving needs somewhere to go.
constexpr std::size_t kDisplaysToMove = 2;
// What a window may miss a frame by, beyond its own size steps, and still have it: whole
// pixels on the server against fractional frames (1024 × 0.9).
constexpr double kFrameSlack = 2;

void beep() { platform::Platform::current().sounds().beep(); }

Rect boundsOf(const std::shared_ptr<QuartzDisplay>& display) {
  return display ? display->bounds() : Rect();
}

// Whether the window's frame is the state's frame as far as the window can take it: a
// terminal sizes itself in character cells, and the server in whole pixels.
bool hasFrame(const Rect& window, const Rect& target, Size increments) {
  const auto near = [](double a, double b, double step) {
    return std::fabs(a - b) <= step + kFrameSlack;
  };
  return near(window.x(), target.x(), increments.width) &&
         near(window.y(), target.y(), increments.height) &&
         near(window.width(), target.width(), increments.width) &&
         near(window.height(), target.height(), increments.height);
}

// A frame moved, and if need be shrunk, to lie within `bounds`.
Rect pulledInside(const Rect& frame, const Rect& bounds) {
  const double width = std::min(frame.width(), bounds.width());
  const double height = std::min(frame.height(), bounds.height());
  return Rect(std::clamp(frame.x(), bounds.x(), bounds.maxX() - width),
              std::clamp(frame.y(), bounds.y(), bounds.maxY() - height), width, height);
}

// The display after the first one whose bounds hold `point`; the first display when none
// holds it or the holder is the last; none with fewer than two displays.
std::shared_ptr<QuartzDisplay> nextInCycle(const std::vector<std::shared_ptr<QuartzDisplay>>& list,
                                           Point point) {
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (!list[i]->bounds().contains(point)) continue;
    if (i + 1 < list.size()) return list[i + 1];
    break;
  }
  return list.size() >= kDisplaysToMove ? list.front() : nullptr;
}

// Exact, case-sensitive comparison; a null on either side never matches.
bool matches(const QString& stored, const QString& wanted) {
  return !stored.isNull() && !wanted.isNull() && stored == wanted;
}

// The first state of the store's lists, in their order, with that name (and, when
// `applicationName` is given, that stored application name).
std::shared_ptr<WindowState> firstWindowStateNamed(const std::shared_ptr<Model>& model,
                                                   const QString& name,
                                                   const QString* applicationName) {
  if (!model) return nullptr;
  const WindowStateViews lists = model->allWindowStates();
  for (const WindowStateListView& list : lists) {
    if (!list) continue;
    for (const std::shared_ptr<WindowState>& state : *list) {
      if (!state || !matches(state->windowStateName(), name)) continue;
      if (applicationName && !matches(state->appName(), *applicationName)) continue;
      return state;
    }
  }
  return nullptr;
}

}  // namespace

std::shared_ptr<QuartzDisplay> StatusItemController::getNextDisplayForWindowRect(
    const Rect& rect) const {
  return nextInCycle(QuartzDisplay::screens(), rect.origin);
}

bool StatusItemController::isRectFullscreen(const Rect& rect,
                                            const std::shared_ptr<QuartzDisplay>& display) const {
  const Rect b = boundsOf(display);
  // The band the top panel takes: a maximized window starts below it.
  const double menuBar = display ? display->menuBarHeight() : kDefaultMenuBarHeight;
  if (rect.x() == b.x() && rect.y() == b.y() + menuBar && rect.width() == b.width() &&
      rect.height() >= b.height() - kFullscreenHeightTolerance)
    return true;
  return rect == b;
}

void StatusItemController::applyWindowStateToActiveWindow(
    const std::shared_ptr<WindowState>& state) {
  // Without trust nothing can be moved; the platform has shown its own prompt.
  if (!AccessibilityHelper::accessibilityEnabledWithPrompt()) {
    WorkspaceUtils::bringApplicationToFrontIfInBackground();
    return;
  }
  updateApplicationTracking();
  // A window on no display (its monitor unplugged) is rescued onto the nearest one.
  const std::shared_ptr<QuartzDisplay> display = QuartzDisplay::nearestDisplayForRect(windowRect_);
  const Rect target =
      state ? state->getSizePositionForWindowElement(windowElement_, display) : Rect();
  const std::size_t screens = QuartzDisplay::screens().size();
  const bool windowFull = isRectFullscreen(windowRect_, display);
  const bool targetFull = isRectFullscreen(target, display);
  const auto hasState = [&] {
    return (windowFull && targetFull) ||
           hasFrame(windowRect_, target,
                    windowElement_ ? windowElement_->resizeIncrements() : Size());
  };
  bool applied = false;
  if (state) {
    // A state the window already has sends the window on to the next display with it. The
    // setting is read only then: it is a file read, on the path of every press.
    if (screens >= kDisplaysToMove && hasState() && model_ &&
        model_->allowWindowStateShortcutsToMoveWindowNextDisplay()) {
      applied =
          state->applyToWindowElement(windowElement_, getNextDisplayForWindowRect(windowRect_));
    } else {
      applied = state->applyToWindowElement(windowElement_, display);
    }
  }
  if (!applied) beep();
  Tracking::trackEvent(QStringLiteral("ApplyWindowState"),
                       state ? state->attributesForTracking() : QVariantMap());
}

void StatusItemController::moveToNextDisplay() {
  if (!windowElement_ || !windowElement_->areAttributesSettable(
                             {QString::fromLatin1(NSAccessibilitySizeAttribute),
                              QString::fromLatin1(NSAccessibilityPositionAttribute)})) {
    beep();
    return;
  }
  const std::vector<std::shared_ptr<QuartzDisplay>> screens = QuartzDisplay::screens();
  if (screens.size() < kDisplaysToMove) {
    beep();
    return;
  }
  const std::shared_ptr<QuartzDisplay> next = nextInCycle(screens, windowRect_.origin);
  Rect r = windowRect_;
  std::shared_ptr<QuartzDisplay> current = currentDisplay_;
  Rect c = boundsOf(current);
  // A window on no display, or tracked on one that has gone since: it moves from the
  // nearest display, as if it lay inside that one.
  const bool onADisplay = QuartzDisplay::initWithRect(r) != nullptr;
  if (c.isEmpty() || !onADisplay) {
    current = QuartzDisplay::nearestDisplayForRect(r);
    c = boundsOf(current);
    if (!onADisplay && !c.isEmpty()) r = pulledInside(r, c);
  }
  const Rect n = boundsOf(next);
  Rect frame;
  if (isRectFullscreen(r, current)) {
    frame = n;
  } else if (c.isEmpty()) {
    // No display to keep proportions from: the window goes to the next display's corner
    // at its own size.
    frame = Rect(n.x(), n.y(), r.width(), r.height());
  } else {
    // The offset from the display's corner and the size, scaled by the two displays' ratio;
    // the scale factors and the offsets are single precision.
    const float sx = static_cast<float>(n.width() / c.width());
    const float sy = static_cast<float>(n.height() / c.height());
    const float offX =
        std::fabs(std::fabs(static_cast<float>(c.x())) - std::fabs(static_cast<float>(r.x())));
    const float offY =
        std::fabs(std::fabs(static_cast<float>(c.y())) - std::fabs(static_cast<float>(r.y())));
    frame = Rect(static_cast<double>(offX * sx) + n.x(), static_cast<double>(offY * sy) + n.y(),
                 sx * r.width(), sy * r.height());
  }
  // The frame written carries single-precision values.
  const Point position{static_cast<float>(frame.x()), static_cast<float>(frame.y())};
  const Size size{static_cast<float>(frame.width()), static_cast<float>(frame.height())};
  windowElement_->setNSValue(BoxedValue::valueWithPoint(position),
                             QString::fromLatin1(NSAccessibilityPositionAttribute));
  windowElement_->setNSValue(BoxedValue::valueWithSize(size),
                             QString::fromLatin1(NSAccessibilitySizeAttribute));
  windowElement_->setNSValue(BoxedValue::valueWithPoint(position),
                             QString::fromLatin1(NSAccessibilityPositionAttribute));
  Tracking::trackEvent(QStringLiteral("MoveToNextDisplay"));
}

bool StatusItemController::applyWindowStateNamed(const QString& name) {
  const std::shared_ptr<WindowState> state = firstWindowStateNamed(model_, name, nullptr);
  if (!state) return false;
  applyWindowStateToActiveWindow(state);
  return true;
}

bool StatusItemController::applyWindowStateNamed(const QString& name,
                                                 const QString& applicationName) {
  const std::shared_ptr<WindowState> state = firstWindowStateNamed(model_, name, &applicationName);
  if (!state) return false;
  applyWindowStateToActiveWindow(state);
  return true;
}
