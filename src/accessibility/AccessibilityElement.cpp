/*
 * Answers attribute reads and carries out window writes for one target by asking the windows
 * service at each call; the element itself keeps only its target, its observers and the last frame
 * it asked for. Reads lead from the system-wide element to the front application and on to its
 * focused window, each step giving a new element. Writes of a position, a size or a whole frame
 * meet in request(), which notes the frame in asked_ until the service answers, so that quick
 * successive writes build on each other.
 */
#include "accessibility/AccessibilityElement.h"

#include <algorithm>
#include <cmath>

#include "accessibility/AccessibilityObserver.h"
#include "platform/WindowService.h"

namespace {

bool is(const QString& attribute, const char* name) { return attribute == QLatin1String(name); }

}  // namespace

// The service is kept by reference, so it must outlive the element, whose destructor still drops
// subscriptions made with it.
AccessibilityElement::AccessibilityElement(platform::WindowService& windows, AXUIElement element)
    : windows_(windows), element_(element) {}

// Observers can be held elsewhere and outlive this element, so letting go of the list would not be
// enough to end their subscriptions.
AccessibilityElement::~AccessibilityElement() { removeAllObservers(); }

std::shared_ptr<AccessibilityElement> AccessibilityElement::elementWithAXUIElementRef(
    platform::WindowService& windows, const AXUIElement& element) {
  return std::make_shared<AccessibilityElement>(windows, element);
}

std::int32_t AccessibilityElement::pid() const {
  switch (element_.kind) {
    case AXUIElement::Kind::Application:
      return element_.pid;
    case AXUIElement::Kind::Window:
      return windows_.processOf(element_.window);
    case AXUIElement::Kind::SystemWide:
      break;
  }
  return -1;
}

// A target that gives no role, such as an application that no longer runs, matches nothing, not
// even an empty string.
bool AccessibilityElement::actsAsRole(const QString& role) const {
  const std::optional<QString> value = stringValueForAttribute(NSAccessibilityRoleAttribute);
  return value && *value == role;
}

std::optional<Rect> AccessibilityElement::frame() const {
  if (element_.kind != AXUIElement::Kind::Window) return std::nullopt;
  return windows_.frame(element_.window);
}

// Each kind answers only for its own next step, and a window leads nowhere. Asking the system-wide
// element for a focused window gives null, so a caller has to go through the application.
std::shared_ptr<AccessibilityElement> AccessibilityElement::accessibilityElementForAttribute(
    const QString& attribute) const {
  switch (element_.kind) {
    case AXUIElement::Kind::SystemWide: {
      if (!is(attribute, NSAccessibilityFocusedApplicationAttribute)) return nullptr;
      const std::optional<platform::FrontApplication> front = windows_.frontApplication();
      if (!front) return nullptr;
      return elementWithAXUIElementRef(windows_,
                                       AXUIElement::application(front->processIdentifier));
    }
    case AXUIElement::Kind::Application: {
      // Both names get the same answer, the window the service reports as focused for this
      // application.
      if (!is(attribute, NSAccessibilityFocusedWindowAttribute) &&
          !is(attribute, NSAccessibilityMainWindowAttribute))
        return nullptr;
      const std::optional<platform::WindowId> window = windows_.focusedWindow(element_.pid);
      if (!window) return nullptr;
      return elementWithAXUIElementRef(windows_, AXUIElement::windowWithId(*window));
    }
    case AXUIElement::Kind::Window:
      break;
  }
  return nullptr;
}

std::optional<BoxedValue> AccessibilityElement::NSValueForAttribute(
    const QString& attribute) const {
  const bool position = is(attribute, NSAccessibilityPositionAttribute);
  if (!position && !is(attribute, NSAccessibilitySizeAttribute)) return std::nullopt;
  const std::optional<Rect> f = frame();
  if (!f) return std::nullopt;
  return position ? BoxedValue::valueWithPoint(f->origin) : BoxedValue::valueWithSize(f->size);
}

std::optional<QString> AccessibilityElement::stringValueForAttribute(
    const QString& attribute) const {
  const bool role = is(attribute, NSAccessibilityRoleAttribute);
  switch (element_.kind) {
    case AXUIElement::Kind::SystemWide:
      if (role) return QString::fromLatin1(NSAccessibilitySystemWideRole);
      return std::nullopt;
    case AXUIElement::Kind::Application:
      // The role is given only while the application runs, so a missing role also tells the caller
      // that the target is gone.
      if (role && windows_.isRunning(element_.pid))
        return QString::fromLatin1(NSAccessibilityApplicationRole);
      return std::nullopt;
    case AXUIElement::Kind::Window:
      if (role && windows_.exists(element_.window))
        return QString::fromLatin1(NSAccessibilityWindowRole);
      if (is(attribute, NSAccessibilityTitleAttribute)) return windows_.title(element_.window);
      return std::nullopt;
  }
  return std::nullopt;
}

// Example: a window at (0, 0) of 800 by 600 gets the position (100, 50), which requests (100, 50,
// 800, 600). A size of 400 by 300 written before the answer starts from that noted frame and
// requests (100, 50, 400, 300); starting from the reported frame could send the window back to (0,
// 0).
void AccessibilityElement::setNSValue(const BoxedValue& value, const QString& attribute) const {
  // The half not written is the one asked for last, while the desktop has not answered it
  // yet: a size written right after a position keeps that position.
  const std::optional<Rect> f = asked_ ? asked_ : frame();
  // Elements that are not windows stop here: frame() gives them none, and asked_ is set only in
  // request(), which they never reach.
  if (!f) return;
  const QByteArray& type = value.objCType();
  Rect wanted = *f;
  // Bytes that are not a whole value of the kind hold nothing to write: reading them as
  // zeros would move the window to the origin or shrink it to nothing.
  if (is(attribute, NSAccessibilityPositionAttribute) && type == BoxedValue::kPointType &&
      value.bytes().size() == static_cast<qsizetype>(sizeof(Point))) {
    wanted.origin = value.pointValue();
  } else if (is(attribute, NSAccessibilitySizeAttribute) && type == BoxedValue::kSizeType &&
             value.bytes().size() == static_cast<qsizetype>(sizeof(Size))) {
    wanted.size = value.sizeValue();
  } else {
    return;
  }
  request(wanted, {});
}

void AccessibilityElement::request(const Rect& frame,
                                   std::function<void(std::optional<Rect>)> done) const {
  // Noted before the service is called, so that an answer arriving during the call already finds
  // it and can clear it.
  asked_ = frame;
  const std::weak_ptr<const AccessibilityElement> weak = weak_from_this();
  windows_.moveResize(element_.window, frame,
                      [weak, frame, done = std::move(done)](std::optional<Rect> got) {
                        // Only the answer to the latest frame clears the note. If A and then a
                        // different B were asked for, the answer to A leaves B in place for the
                        // next partial write.
                        if (const auto self = weak.lock(); self && self->asked_ == frame)
                          self->asked_.reset();
                        // The caller is told even if the element has gone or a newer request has
                        // replaced this one.
                        if (done) done(got);
                      });
}

void AccessibilityElement::setStringValue(const QString&, const QString&) const {}

void AccessibilityElement::setFrame(const Rect& frame,
                                    std::function<void(std::optional<Rect>)> done) const {
  // Here the callback runs before setFrame() returns, so callers must be ready for an immediate
  // answer.
  if (element_.kind != AXUIElement::Kind::Window) {
    if (done) done(std::nullopt);
    return;
  }
  request(frame, std::move(done));
}

// The write methods do not consult this, so a caller that needs to know must ask before writing.
bool AccessibilityElement::isAttributeSettable(const QString& attribute) const {
  if (element_.kind != AXUIElement::Kind::Window) return false;
  if (is(attribute, NSAccessibilityPositionAttribute)) return windows_.canMove(element_.window);
  if (is(attribute, NSAccessibilitySizeAttribute)) return windows_.canResize(element_.window);
  return false;
}

bool AccessibilityElement::areAttributesSettable(const QStringList& attributes) const {
  for (const QString& attribute : attributes) {
    if (!isAttributeSettable(attribute)) return false;
  }
  return true;
}

Size AccessibilityElement::resizeIncrements() const {
  if (element_.kind != AXUIElement::Kind::Window) return Size();
  const Size increments = windows_.resizeIncrements(element_.window);
  // The numbers come from another application's window: only sensible steps count.
  const auto step = [](double v) { return std::isfinite(v) && v > 0 ? v : 0.0; };
  // Each axis is judged by itself: 8 by -1 becomes 8 by 0.
  return {step(increments.width), step(increments.height)};
}

bool AccessibilityElement::activate() const {
  return element_.kind == AXUIElement::Kind::Window && windows_.activate(element_.window);
}

void AccessibilityElement::addObserver(const std::shared_ptr<AccessibilityObserver>& observer) {
  if (!observer) return;
  // The argument may be an entry of some element's list, which the erase below would drop.
  // NOLINTNEXTLINE(performance-unnecessary-copy-initialization)
  const std::shared_ptr<AccessibilityObserver> keep = observer;
  keep->uninstallObserver();
  // An observer belongs to one element at a time: the previous element lets go of it, so
  // that its own removals can no longer reach the new subscription.
  if (const std::shared_ptr<AccessibilityElement> previous = keep->element())
    std::erase(previous->observers_, keep);
  // Adding an observer again to the element it already belongs to leaves one entry, now last,
  // because the erase above took out the old one.
  observers_.push_back(keep);
  // The element must be set before installing, since installObserver() takes both the target and
  // the service from it.
  keep->setElement(weak_from_this().lock());
  keep->installObserver();
}

void AccessibilityElement::removeObserver(const std::shared_ptr<AccessibilityObserver>& observer) {
  // NOLINTNEXTLINE(performance-unnecessary-copy-initialization)
  const std::shared_ptr<AccessibilityObserver> keep = observer;
  const auto it = std::find(observers_.begin(), observers_.end(), keep);
  // An observer attached elsewhere is not this element's to uninstall.
  if (!keep || it == observers_.end()) return;
  keep->uninstallObserver();
  observers_.erase(std::find(observers_.begin(), observers_.end(), keep));
}

void AccessibilityElement::removeAllObservers() {
  // removeObserver() erases from observers_, so looping over the live list would invalidate the
  // loop's iterators.
  const std::vector<std::shared_ptr<AccessibilityObserver>> snapshot = observers_;
  for (const auto& observer : snapshot) removeObserver(observer);
}
