// Applying a window state to the focused window, moving that window to the next display,
// and finding a state by its name.

#include <optional>
#include <vector>

#include "accessibility/AccessibilityElement.h"
#include "accessibility/AccessibilityHelper.h"
#include "app/StatusItemController.h"
#include "core/Model.h"
#include "core/QuartzDisplay.h"
#include "core/WindowPlacement.h"
#include "core/WindowState.h"
#include "platform/Platform.h"
#include "system/Tracking.h"
#include "system/WorkspaceUtils.h"

namespace {

void beep() { platform::Platform::current().sounds().beep(); }

Rect boundsOf(const std::shared_ptr<QuartzDisplay>& display) {
  return display ? display->bounds() : Rect();
}

double menuBarHeightOf(const std::shared_ptr<QuartzDisplay>& display) {
  return display ? display->menuBarHeight() : WindowPlacement::kDefaultMenuBarHeight;
}

// The display after the one holding `point`, as WindowPlacement picks it from the bounds.
std::shared_ptr<QuartzDisplay> nextInCycle(const std::vector<std::shared_ptr<QuartzDisplay>>& list,
                                           Point point) {
  std::vector<Rect> bounds;
  bounds.reserve(list.size());
  for (const std::shared_ptr<QuartzDisplay>& display : list) bounds.push_back(boundsOf(display));
  const std::optional<std::size_t> next = WindowPlacement::nextDisplayIndex(bounds, point);
  return next ? list[*next] : nullptr;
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
  return WindowPlacement::isRectFullscreen(rect, boundsOf(display), menuBarHeightOf(display));
}

void StatusItemController::applyWindowStateToActiveWindow(
    const std::shared_ptr<WindowState>& state) {
  // Without trust nothing can be moved; the platform has shown its own prompt.
  if (!AccessibilityHelper::accessibilityEnabledWithPrompt(
          platform::Platform::current().windows())) {
    WorkspaceUtils::bringApplicationToFrontIfInBackground();
    return;
  }
  updateApplicationTracking();
  // A window on no display (its monitor unplugged) is rescued onto the nearest one.
  const std::shared_ptr<QuartzDisplay> display = QuartzDisplay::nearestDisplayForRect(windowRect());
  const Rect target =
      state ? state->getSizePositionForWindowElement(windowElement(), display) : Rect();
  const std::size_t screens = QuartzDisplay::screens().size();
  const Rect bounds = boundsOf(display);
  const double menuBar = menuBarHeightOf(display);
  const auto hasState = [&] {
    return WindowPlacement::hasWindowState(
        windowRect(), target, windowElement() ? windowElement()->resizeIncrements() : Size(),
        bounds, menuBar);
  };
  bool applied = false;
  if (state) {
    // A state the window already has sends the window on to the next display with it. The
    // setting is read only then: it is a file read, on the path of every press.
    if (screens >= WindowPlacement::kDisplaysToMove && hasState() && model_ &&
        model_->allowWindowStateShortcutsToMoveWindowNextDisplay()) {
      applied =
          state->applyToWindowElement(windowElement(), getNextDisplayForWindowRect(windowRect()));
    } else {
      applied = state->applyToWindowElement(windowElement(), display);
    }
  }
  if (!applied) beep();
  Tracking::trackEvent(QStringLiteral("ApplyWindowState"),
                       state ? state->attributesForTracking() : QVariantMap());
}

void StatusItemController::moveToNextDisplay() {
  if (!windowElement() || !windowElement()->areAttributesSettable(
                              {QString::fromLatin1(NSAccessibilitySizeAttribute),
                               QString::fromLatin1(NSAccessibilityPositionAttribute)})) {
    beep();
    return;
  }
  const std::vector<std::shared_ptr<QuartzDisplay>> screens = QuartzDisplay::screens();
  if (screens.size() < WindowPlacement::kDisplaysToMove) {
    beep();
    return;
  }
  // The frame as the window has it now: the notice of the last move may still be on its way.
  updateWindowRect();
  updateCurrentDisplay();
  const std::shared_ptr<QuartzDisplay> next = nextInCycle(screens, windowRect().origin);
  Rect r = windowRect();
  std::shared_ptr<QuartzDisplay> current = currentDisplay();
  Rect c = boundsOf(current);
  // A window on no display, or tracked on one that has gone since: it moves from the
  // nearest display, as if it lay inside that one.
  const bool onADisplay = QuartzDisplay::initWithRect(r) != nullptr;
  if (c.isEmpty() || !onADisplay) {
    current = QuartzDisplay::nearestDisplayForRect(r);
    c = boundsOf(current);
    if (!onADisplay && !c.isEmpty()) r = WindowPlacement::pulledInside(r, c);
  }
  const Rect frame =
      WindowPlacement::frameOnNextDisplay(r, c, boundsOf(next), isRectFullscreen(r, current));
  // The frame written carries single-precision values, as one request.
  windowElement()->setFrame(Rect(static_cast<float>(frame.x()), static_cast<float>(frame.y()),
                                 static_cast<float>(frame.width()),
                                 static_cast<float>(frame.height())));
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
