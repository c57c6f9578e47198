/*
 * Presents X11 windows through the element, attribute and observer calls of the accessibility
 * interface. Element handles carry just ids; queries go to windows_, which reads the server, and
 * frame writes go through writeFrame to requests_. Held and recently sent positions are shared
 * state between calls, so the query entry points release pending writes before they read. In the
 * other direction, X events arrive in onEvent, are gathered or compared against what subscriptions
 * last saw, and reach observers through post on a later turn of the event loop. Timers hang on the
 * connection, not on this object, and check alive_ before touching it.
 */
#include "platform/x11/X11Accessibility.h"

#include <signal.h>

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "platform/x11/X11Connection.h"

namespace platform::x11 {
namespace {

// How long a request sent for a window stands for the frame the manager is about to give it.
constexpr std::chrono::milliseconds kPendingRequest(1000);

// Signal 0 delivers nothing and just tests the target. EPERM means the process exists but belongs
// to someone else. Zero and negative numbers are refused first because kill would take them as
// process groups.
bool processExists(std::int32_t pid) {
  if (pid <= 0) return false;
  return ::kill(pid, 0) == 0 || errno == EPERM;
}

}  // namespace

// A handle without any cached window state: it says what to ask about, and its fields are const,
// so it can be shared freely between subscriptions and posted callbacks.
class X11Accessibility::Element : public AXElementHandle {
 public:
  enum class Kind { SystemWide, Application, Window };
  Element(Kind k, std::int32_t p, xcb_window_t w) : kind(k), pid(p), window(w) {}
  const Kind kind;
  // Application: its pid, or -1 with `window` as the client leader that groups it.
  const std::int32_t pid;
  const xcb_window_t window;
  // The form sameApplication compares: a known pid stands alone, and the window serves as client
  // leader when there is no pid. Meaningful for Application elements; for a Window element it
  // would name the window itself as leader.
  X11Windows::Owner owner() const {
    return {pid, pid >= 0 ? xcb_window_t{XCB_WINDOW_NONE} : window};
  }
};

// Owned by whoever called createObserver; the service keeps a weak reference, so dropping the last
// outside reference ends its notifications.
class X11Accessibility::Observer : public AXObserverHandle,
                                   public std::enable_shared_from_this<Observer> {
 public:
  // One notification on one element. Moved and resized subscriptions use lastFrame and
  // frameWindow; main-window subscriptions use lastMain.
  struct Subscription {
    AXElementRef element;
    QString notification;
    void* context = nullptr;
    // The frame this subscription last compared against. It is kept per subscription, so a moved
    // and a resized subscription on one window each notice the same change.
    std::optional<Rect> lastFrame;
    xcb_window_t frameWindow = XCB_WINDOW_NONE;
    xcb_window_t lastMain = XCB_WINDOW_NONE;
  };
  std::int32_t pid = -1;
  AXObserverCallback callback = nullptr;
  // Checked both when a change is found and again when the posted callback runs.
  bool scheduled = false;
  std::vector<Subscription> subscriptions;

  // The pointer leads into the vector, so adding or removing a subscription invalidates it.
  Subscription* find(const AXElementRef& element, const QString& notification) {
    for (Subscription& s : subscriptions) {
      if (s.element == element && s.notification == notification) return &s;
    }
    return nullptr;
  }
};

X11Accessibility::X11Accessibility(X11Connection& connection, X11Windows& windows,
                                   X11WindowRequests& requests)
    : connection_(connection), windows_(windows), requests_(requests) {
  listener_ = connection_.addListener([this](const xcb_generic_event_t* e) { onEvent(e); });
}

// A position still waiting for its size is sent while the members exist. Timers already posted
// hold alive_ weakly and find it expired afterwards.
X11Accessibility::~X11Accessibility() {
  releaseWrites();
  *alive_ = false;
  connection_.removeListener(listener_);
}

// Null for an empty reference and for a handle of another type, which callers answer as an illegal
// argument.
static const X11Accessibility::Element* asElement(const AXElementRef& ref) {
  return dynamic_cast<const X11Accessibility::Element*>(ref.get());
}

AXElementRef X11Accessibility::createSystemWide() {
  return std::make_shared<Element>(Element::Kind::SystemWide, -1, XCB_WINDOW_NONE);
}

// For example, -4194305 becomes the application whose client leader is window 4194305, with -1
// stored as its pid.
AXElementRef X11Accessibility::createApplication(std::int32_t pid) {
  // Below -1: the application of a window without a pid, by its client leader (the
  // workspace's processIdentifier of it).
  if (pid < -1)
    return std::make_shared<Element>(Element::Kind::Application, -1, xcb_window_t(-pid));
  return std::make_shared<Element>(Element::Kind::Application, pid, XCB_WINDOW_NONE);
}

// Nothing is checked here: a window that does not exist shows up as kAXErrorInvalidUIElement when
// an attribute is asked for.
AXElementRef X11Accessibility::windowElement(xcb_window_t window) {
  return std::make_shared<Element>(Element::Kind::Window, -1, window);
}

// XCB_WINDOW_NONE for anything but a window element, which is how checkConfigured passes over
// main-window subscriptions.
xcb_window_t X11Accessibility::windowOf(const AXElementRef& element) {
  const Element* e = asElement(element);
  return e && e->kind == Element::Kind::Window ? e->window : xcb_window_t{XCB_WINDOW_NONE};
}

AXElementRef X11Accessibility::applicationOf(const X11Windows::Owner& owner) {
  return std::make_shared<Element>(Element::Kind::Application, owner.pid,
                                   owner.pid >= 0 ? xcb_window_t{XCB_WINDOW_NONE} : owner.leader);
}

// Prefers the active window if the application owns it. Writes *error just when it returns null: a
// running process without windows has no value, a process that is gone cannot complete. An
// application known by its client leader has no process to test and counts as running.
AXElementRef X11Accessibility::focusedWindowOf(const Element& application, AXError* error) {
  const X11Windows::Owner wanted = application.owner();
  const xcb_window_t active = windows_.activeWindow();
  if (active != XCB_WINDOW_NONE) {
    const auto owner = windows_.owner(active);
    if (owner && owner->sameApplication(wanted)) return windowElement(active);
  }
  // Not in front: its topmost managed window.
  const std::vector<xcb_window_t> clients = windows_.clientList();
  // Index i of owners belongs to index i of clients; the loop below relies on it.
  const std::vector<X11Windows::Owner> owners = windows_.owners(clients);
  // Counts down from the end with an unsigned index: three clients are visited as 2, 1, 0, and an
  // empty list not at all.
  for (std::size_t i = clients.size(); i-- > 0;) {
    if (owners[i].sameApplication(wanted)) return windowElement(clients[i]);
  }
  *error = (wanted.pid < 0 || processExists(wanted.pid)) ? kAXErrorNoValue : kAXErrorCannotComplete;
  return nullptr;
}

// *value is emptied before anything is looked up, so after an error past the argument check it
// holds std::monostate rather than an old answer.
AXError X11Accessibility::copyAttributeValue(const AXElementRef& element, const QString& attribute,
                                             AXAttributeValue* value) {
  // A held position must be sent before the read, otherwise the answer would predate a write the
  // caller was already told succeeded.
  releaseWrites();
  const Element* e = asElement(element);
  if (!e || !value) return kAXErrorIllegalArgument;
  *value = std::monostate{};
  AXError error = kAXErrorSuccess;
  switch (e->kind) {
    case Element::Kind::SystemWide: {
      if (attribute == QLatin1String(kAXRoleAttribute)) {
        *value = QStringLiteral("AXSystemWide");
        return kAXErrorSuccess;
      }
      if (attribute != QLatin1String(kAXFocusedApplicationAttribute)) {
        return kAXErrorAttributeUnsupported;
      }
      const auto owner = windows_.owner(windows_.activeWindow());
      if (!owner) return kAXErrorNoValue;
      *value = applicationOf(*owner);
      return kAXErrorSuccess;
    }
    case Element::Kind::Application: {
      if (attribute == QLatin1String(kAXRoleAttribute)) {
        *value = QString::fromLatin1(kAXApplicationRole);
        return kAXErrorSuccess;
      }
      if (attribute == QLatin1String(kAXFocusedWindowAttribute) ||
          attribute == QLatin1String(kAXMainWindowAttribute)) {
        // The focused and the main window are treated as one and the same.
        AXElementRef window = focusedWindowOf(*e, &error);
        if (!window) return error;
        *value = window;
        return kAXErrorSuccess;
      }
      if (attribute == QLatin1String(kAXTitleAttribute)) {
        AXElementRef window = focusedWindowOf(*e, &error);
        if (!window) return error;
        // An application has no title of its own, so it is named from its window's class pair: the
        // second entry, or the first when the second is empty. Both entries must be present, since
        // at() requires the index to exist.
        const QStringList cls = windows_.wmClass(windowOf(window));
        *value = cls.at(1).isEmpty() ? cls.at(0) : cls.at(1);
        return kAXErrorSuccess;
      }
      return kAXErrorAttributeUnsupported;
    }
    case Element::Kind::Window: {
      bool bad = false;
      if (attribute == QLatin1String(kAXRoleAttribute)) {
        // The role is fixed; the owner is read just to find out whether the window still exists.
        windows_.owner(e->window, &bad);
        if (bad) return kAXErrorInvalidUIElement;
        *value = QString::fromLatin1(kAXWindowRole);
        return kAXErrorSuccess;
      }
      if (attribute == QLatin1String(kAXTitleAttribute)) {
        const QString title = windows_.title(e->window, &bad);
        if (bad) return kAXErrorInvalidUIElement;
        *value = title;
        return kAXErrorSuccess;
      }
      if (attribute == QLatin1String(kAXPositionAttribute) ||
          attribute == QLatin1String(kAXSizeAttribute)) {
        const auto geometry = windows_.geometry(e->window, &bad);
        if (!geometry) return kAXErrorInvalidUIElement;
        const Rect frame = geometry->frame();
        if (attribute == QLatin1String(kAXPositionAttribute)) {
          *value = AXValue{frame.origin};
        } else {
          *value = AXValue{frame.size};
        }
        return kAXErrorSuccess;
      }
      return kAXErrorAttributeUnsupported;
    }
  }
  return kAXErrorFailure;
}

// Does not release pending writes on entry, since the size and the repeated position must still
// see them. Position (10,20) is held, size 800x600 sends both as one request, and the second
// (10,20) returns success without sending. Had the last one been (30,20), it would be held as a
// new position.
AXError X11Accessibility::setAttributeValue(const AXElementRef& element, const QString& attribute,
                                            const AXAttributeValue& value) {
  const Element* e = asElement(element);
  if (!e) return kAXErrorIllegalArgument;
  if (e->kind != Element::Kind::Window) return kAXErrorAttributeUnsupported;
  // Null when the variant holds something other than an AXValue, so the type checks below test it
  // first.
  const AXValue* boxed = std::get_if<AXValue>(&value);
  if (attribute == QLatin1String(kAXPositionAttribute)) {
    if (!boxed || boxed->type() != kAXValueCGPointType) return kAXErrorIllegalArgument;
    const Point position = std::get<Point>(boxed->value);
    // The repeat of the position that went with the size: the manager has it already.
    if (sentWithSize_ && sentWithSize_->window == e->window &&
        sentWithSize_->position == position) {
      // Swallows a single repeat; the same position set once more is handled as a new write.
      sentWithSize_.reset();
      return kAXErrorSuccess;
    }
    // Sends an earlier held position first, so two positions in a row keep their order and the
    // first is not overwritten.
    releaseWrites();
    return holdPosition(e->window, position);
  }
  if (attribute == QLatin1String(kAXSizeAttribute)) {
    if (!boxed || boxed->type() != kAXValueCGSizeType) return kAXErrorIllegalArgument;
    const Size size = std::get<Size>(boxed->value);
    if (heldPosition_ && heldPosition_->window == e->window) {
      const Point position = heldPosition_->position;
      // Cleared before the write, so the timer posted by holdPosition finds nothing left to send.
      heldPosition_.reset();
      const AXError result = writeFrame(e->window, position, size);
      // Remembered on success alone: after a failed write the repeated position has to go through
      // by itself.
      if (result == kAXErrorSuccess) sentWithSize_ = WindowPosition{e->window, position};
      return result;
    }
    // A position held for a different window goes out first, then this size, for which the
    // position is left open.
    releaseWrites();
    return writeFrame(e->window, std::nullopt, size);
  }
  return kAXErrorAttributeUnsupported;
}

// Callers release an older held position beforehand, because this overwrites it. Success here
// means accepted, not yet sent.
AXError X11Accessibility::holdPosition(xcb_window_t window, const Point& position) {
  // Refused and unknown windows answer now, as a write sent at once would.
  if (!std::isfinite(position.x) || !std::isfinite(position.y)) return kAXErrorIllegalArgument;
  if (!windows_.geometry(window)) return kAXErrorInvalidUIElement;
  heldPosition_ = WindowPosition{window, position};
  // One timer serves the whole turn. If a size uses up the position and another is held before the
  // timer fires, that timer releases the new one.
  if (!releaseScheduled_) {
    releaseScheduled_ = true;
    std::weak_ptr<bool> alive = alive_;
    QTimer::singleShot(0, &connection_, [this, alive] {
      if (!alive.lock()) return;
      releaseScheduled_ = false;
      releaseWrites();
    });
  }
  return kAXErrorSuccess;
}

// Clears the state before sending, so a held position goes out once. The result of the write is
// dropped because the caller already got its answer from holdPosition.
void X11Accessibility::releaseWrites() {
  sentWithSize_.reset();
  if (!heldPosition_) return;
  const WindowPosition held = *heldPosition_;
  heldPosition_.reset();
  writeFrame(held.window, held.position, std::nullopt);
}

// Returns at once if there is no maximized state to leave. Otherwise it blocks the calling thread,
// sleeping between looks, for roughly 600 ms at most plus the time of the queries.
void X11Accessibility::leaveMaximized(xcb_window_t window) {
  if (!requests_.leaveMaximized(window, windows_.states(window))) return;
  connection_.flush();
  windows_.forget();
  // The manager restores the window asynchronously and may change its decorations with it:
  // wait (briefly) until the state is gone and the window has its restored geometry and
  // extents, so the move below is computed from those. Each look asks the server again.
  const auto maximizedGeometry = windows_.geometry(window);
  // True once the maximized state is gone and the client or frame rectangle differs from the one
  // read above. It also ends the wait when there is no geometry to compare.
  auto restored = [&] {
    windows_.forget();
    if (requests_.isMaximized(windows_.states(window))) return false;
    const auto g = windows_.geometry(window);
    if (!g || !maximizedGeometry) return true;
    return !(g->client == maximizedGeometry->client) || !(g->frame() == maximizedGeometry->frame());
  };
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < 500 && !restored()) QThread::msleep(2);
  // Extents may follow the geometry by a moment; take them once they hold still.
  std::optional<Rect> last;
  // Runs on the same timer: a restore seen after 40 ms leaves plenty of time here, one that used
  // the full 500 ms leaves about 100.
  while (timer.elapsed() < 600) {
    windows_.forget();
    const auto g = windows_.geometry(window);
    if (!g) break;
    const Rect frame = g->frame();
    // Two equal readings in a row count as settled; the first pass has nothing to compare with and
    // takes a second look.
    if (last && *last == frame) break;
    last = frame;
    QThread::msleep(5);
  }
}

// All frame writes of this class pass through here. An absent position or size means keep that
// part.
AXError X11Accessibility::writeFrame(xcb_window_t window, const std::optional<Point>& position,
                                     const std::optional<Size>& size) {
  // NaN and infinity are refused before the maximized state is touched or anything is sent.
  if ((position && !(std::isfinite(position->x) && std::isfinite(position->y))) ||
      (size && !(std::isfinite(size->width) && std::isfinite(size->height))))
    return kAXErrorIllegalArgument;
  bool bad = false;
  std::vector<xcb_atom_t> states;
  auto geometry = windows_.geometry(window, &bad, &states);
  if (!geometry) return kAXErrorInvalidUIElement;
  if (requests_.isMaximized(states)) {
    leaveMaximized(window);
    requested_.erase(window);  // the restored frame replaces whatever was asked before
    // Read again because the first geometry describes the maximized window.
    geometry = windows_.geometry(window, &bad);
    if (!geometry) return kAXErrorInvalidUIElement;
  }
  // What the caller leaves out comes from the request just sent for the window, which the
  // manager may not have carried out yet (a move, a resize and a move follow each other at
  // once), else from the window as it is.
  std::erase_if(requested_, [](const auto& entry) { return entry.second.sent.hasExpired(); });
  // Say a window at (0,0) was just asked to move to (50,60) and the manager has not done it yet. A
  // size written now starts from the request at (50,60); starting from the window as read would
  // send it back to (0,0).
  const auto pending = requested_.find(window);
  const X11WindowRequests::FrameRequest base =
      pending != requested_.end() ? pending->second.frame : X11WindowRequests::unchanged(*geometry);
  const auto frame = X11WindowRequests::withFrame(base, *geometry, position, size);
  if (!frame) return kAXErrorIllegalArgument;
  // The time limit starts anew with each write, so a run of writes less than a second apart keeps
  // building on the previous request.
  requested_[window] = Request{*frame, QDeadlineTimer(kPendingRequest)};
  requests_.moveResize(window, *frame);
  connection_.flush();
  // What was read about the window before the write is no longer its state.
  windows_.forget();
  return kAXErrorSuccess;
}

// Elements other than windows, and window attributes other than position and size, answer success
// with *settable false, not an error.
AXError X11Accessibility::isAttributeSettable(const AXElementRef& element, const QString& attribute,
                                              bool* settable) {
  releaseWrites();
  const Element* e = asElement(element);
  if (!e || !settable) return kAXErrorIllegalArgument;
  *settable = false;
  if (e->kind != Element::Kind::Window) return kAXErrorSuccess;
  const bool isPosition = attribute == QLatin1String(kAXPositionAttribute);
  const bool isSize = attribute == QLatin1String(kAXSizeAttribute);
  bool bad = false;
  const auto hints = windows_.hints(e->window, &bad);
  if (!hints) return kAXErrorInvalidUIElement;
  if (isPosition) *settable = hints->canMove;
  // A window can be resizable by the manager's account and still have a fixed size; either one
  // rules out setting it.
  if (isSize) *settable = hints->canResize && !hints->fixedSize;
  return kAXErrorSuccess;
}

AXError X11Accessibility::copyResizeIncrements(const AXElementRef& element, Size* increments) {
  releaseWrites();
  const Element* e = asElement(element);
  if (!e || !increments) return kAXErrorIllegalArgument;
  *increments = Size();
  if (e->kind != Element::Kind::Window) return kAXErrorAttributeUnsupported;
  const auto hints = windows_.hints(e->window);
  if (!hints) return kAXErrorInvalidUIElement;
  *increments = hints->resizeIncrements;
  return kAXErrorSuccess;
}

AXError X11Accessibility::getPid(const AXElementRef& element, std::int32_t* pid) {
  releaseWrites();
  const Element* e = asElement(element);
  if (!e || !pid) return kAXErrorIllegalArgument;
  switch (e->kind) {
    case Element::Kind::SystemWide:
      *pid = -1;
      return kAXErrorIllegalArgument;
    // An application known by its client leader answers success with -1, not with the negative
    // number createApplication accepts.
    case Element::Kind::Application:
      *pid = e->pid;
      return kAXErrorSuccess;
    case Element::Kind::Window: {
      bool bad = false;
      const auto owner = windows_.owner(e->window, &bad);
      if (!owner) {
        *pid = -1;
        return kAXErrorInvalidUIElement;
      }
      *pid = owner->pid;
      return kAXErrorSuccess;
    }
  }
  return kAXErrorFailure;
}

AXError X11Accessibility::createObserver(std::int32_t pid, AXObserverCallback callback,
                                         AXObserverRef* observer) {
  if (!observer) return kAXErrorIllegalArgument;
  // Cleared before the other checks, so a refused call leaves the caller with an empty reference.
  observer->reset();
  // Below -1: an application known by its client leader (see createApplication).
  if (pid == 0 || pid == -1 || !callback) return kAXErrorIllegalArgument;
  auto o = std::make_shared<Observer>();
  o->pid = pid;
  o->callback = callback;
  // The one place where expired observers leave the list; the event paths merely skip them.
  std::erase_if(observers_, [](const std::weak_ptr<Observer>& w) { return w.expired(); });
  observers_.push_back(o);
  *observer = o;
  return kAXErrorSuccess;
}

// Moved and resized notifications need a window element, the main-window one an application
// element. The current state is recorded as the starting point, so later events are reported as
// changes from the moment of subscribing.
AXError X11Accessibility::addNotification(const AXObserverRef& observerRef,
                                          const AXElementRef& element, const QString& notification,
                                          void* context) {
  releaseWrites();
  auto* observer = dynamic_cast<Observer*>(observerRef.get());
  const Element* e = asElement(element);
  if (!observer) return kAXErrorInvalidUIElementObserver;
  if (!e) return kAXErrorIllegalArgument;
  const bool windowNote = notification == QLatin1String(kAXWindowMovedNotification) ||
                          notification == QLatin1String(kAXWindowResizedNotification);
  const bool mainNote = notification == QLatin1String(kAXMainWindowChangedNotification);
  if (!windowNote && !mainNote) return kAXErrorNotificationUnsupported;
  if ((windowNote && e->kind != Element::Kind::Window) ||
      (mainNote && e->kind != Element::Kind::Application)) {
    return kAXErrorNotificationUnsupported;
  }
  // The context takes no part in the match: the same element and notification with another context
  // is refused too.
  if (observer->find(element, notification)) return kAXErrorNotificationAlreadyRegistered;
  Observer::Subscription s;
  s.element = element;
  s.notification = notification;
  s.context = context;
  if (windowNote) {
    bool bad = false;
    const auto geometry = windows_.geometry(e->window, &bad);
    if (!geometry) return kAXErrorInvalidUIElement;
    s.lastFrame = geometry->frame();
    const auto known = frames_.find(e->window);
    if (known != frames_.end()) {
      // Watched already (tracking subscribes again on every apply): the masks stand until
      // the window or its frame goes or is reparented, which drops the entry.
      s.frameWindow = known->second;
    } else {
      s.frameWindow = windows_.topLevel(e->window);
      connection_.selectEvents(e->window, X11Connection::Watcher::Accessibility,
                               XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE);
      // A client that is its own top level was already selected above with the wider mask.
      if (s.frameWindow != e->window) {
        connection_.selectEvents(s.frameWindow, X11Connection::Watcher::Accessibility,
                                 XCB_EVENT_MASK_STRUCTURE_NOTIFY);
      }
      connection_.flush();
      frames_[e->window] = s.frameWindow;
    }
  } else {
    AXError ignored = kAXErrorSuccess;
    // An application without a window can still be observed: lastMain stays XCB_WINDOW_NONE, and
    // its first active window counts as a change.
    if (AXElementRef w = focusedWindowOf(*e, &ignored)) s.lastMain = windowOf(w);
  }
  observer->subscriptions.push_back(std::move(s));
  return kAXErrorSuccess;
}

// A callback already posted for the removed subscription is dropped as well, since post looks it
// up again before calling.
AXError X11Accessibility::removeNotification(const AXObserverRef& observerRef,
                                             const AXElementRef& element,
                                             const QString& notification) {
  auto* observer = dynamic_cast<Observer*>(observerRef.get());
  if (!observer) return kAXErrorInvalidUIElementObserver;
  const auto before = observer->subscriptions.size();
  std::erase_if(observer->subscriptions, [&](const Observer::Subscription& s) {
    return s.element == element && s.notification == notification;
  });
  return observer->subscriptions.size() == before ? kAXErrorNotificationNotRegistered
                                                  : kAXErrorSuccess;
}

void X11Accessibility::addObserverToMainLoop(const AXObserverRef& observer) {
  if (auto* o = dynamic_cast<Observer*>(observer.get())) o->scheduled = true;
}

// While off, lastFrame and lastMain are not updated either, so a change made meanwhile is noticed
// at the first relevant event after switching on again.
void X11Accessibility::removeObserverFromMainLoop(const AXObserverRef& observer) {
  if (auto* o = dynamic_cast<Observer*>(observer.get())) o->scheduled = false;
}

void X11Accessibility::onEvent(const xcb_generic_event_t* event) {
  // What the server announces may change what it answered before.
  windows_.forgetOn(event);
  // The top bit marks events sent by another client. Masking it lets the ConfigureNotify a window
  // manager synthesizes count like one from the server.
  const std::uint8_t type = event->response_type & 0x7f;
  if (type == XCB_CONFIGURE_NOTIFY) {
    onConfigure(reinterpret_cast<const xcb_configure_notify_event_t*>(event)->window);
  } else if (type == XCB_PROPERTY_NOTIFY) {
    const auto* p = reinterpret_cast<const xcb_property_notify_event_t*>(event);
    if (p->window == connection_.root() && p->atom == connection_.atoms()._NET_ACTIVE_WINDOW) {
      onActiveWindowChanged();
    } else if (p->atom == connection_.atoms()._NET_FRAME_EXTENTS ||
               p->atom == connection_.atoms()._GTK_FRAME_EXTENTS) {
      // New decorations or shadows change the frame without moving the client.
      onConfigure(p->window);
    }
  } else if (type == XCB_REPARENT_NOTIFY || type == XCB_DESTROY_NOTIFY) {
    // A watched client or frame got another parent or went: its frame is looked up again.
    const xcb_window_t window =
        type == XCB_REPARENT_NOTIFY
            ? reinterpret_cast<const xcb_reparent_notify_event_t*>(event)->window
            : reinterpret_cast<const xcb_destroy_notify_event_t*>(event)->window;
    // The window may be the client or the frame around it, so both sides of the entry are
    // compared. The next addNotification for that client then looks up its top level and selects
    // events anew.
    std::erase_if(frames_, [window](const auto& entry) {
      return entry.first == window || entry.second == window;
    });
  }
}

void X11Accessibility::onConfigure(xcb_window_t window) {
  // Taken before the insert: a non-empty set means a check is already posted. Two hundred notices
  // about three windows in one turn make one timer and a set of three.
  const bool posted = !configured_.empty();
  configured_.insert(window);
  if (posted) return;
  QTimer::singleShot(0, &connection_, [this, alive = std::weak_ptr<bool>(alive_)] {
    if (alive.lock()) checkConfigured();
  });
}

// Emptying the set first lets a notice that arrives from here on post a check of its own.
void X11Accessibility::checkConfigured() {
  const std::set<xcb_window_t> changed = std::exchange(configured_, {});
  std::map<xcb_window_t, std::optional<X11Windows::Geometry>> geometries;  // read once each
  // The handlers told below read the frame again, often while the manager is still at work
  // on it: they get this turn's answer instead of a round trip per attribute. Any event
  // dispatched before they run drops it, as always.
  windows_.keepUntilPostedWorkRuns();
  for (const auto& weak : std::vector<std::weak_ptr<Observer>>(observers_)) {
    auto observer = weak.lock();
    if (!observer || !observer->scheduled) continue;
    // The references into subscriptions hold through the loop because post defers the callbacks,
    // which might add or remove entries.
    for (Observer::Subscription& s : observer->subscriptions) {
      const xcb_window_t client = windowOf(s.element);
      // When a manager moves a decorated window it is often the frame that is configured, so a
      // notice about either window counts.
      if (client == XCB_WINDOW_NONE || (!changed.count(client) && !changed.count(s.frameWindow)))
        continue;
      // A failed read is stored too, so several subscriptions on a vanished window cost one query.
      auto it = geometries.find(client);
      if (it == geometries.end()) it = geometries.emplace(client, windows_.geometry(client)).first;
      const std::optional<X11Windows::Geometry>& geometry = it->second;
      if (!geometry) continue;
      const Rect frame = geometry->frame();
      // From (0,0) 400x300 to (10,0) 400x300, moved is true and resized false: a moved
      // subscription posts, a resized one merely records the new frame. A notice that changes
      // neither posts nothing.
      const bool moved = !s.lastFrame || !(s.lastFrame->origin == frame.origin);
      const bool resized = !s.lastFrame || !(s.lastFrame->size == frame.size);
      s.lastFrame = frame;
      if ((moved && s.notification == QLatin1String(kAXWindowMovedNotification)) ||
          (resized && s.notification == QLatin1String(kAXWindowResizedNotification))) {
        post(observer, s.element, s.notification, s.context);
      }
    }
  }
  windows_.keepUntilPostedWorkRuns();  // until the handlers posted above have run
}

void X11Accessibility::onActiveWindowChanged() {
  const xcb_window_t active = windows_.activeWindow();
  // With no active window lastMain is kept, so returning to the same window is not reported as a
  // change.
  if (active == XCB_WINDOW_NONE) return;
  // The outer optional says whether the owner has been asked for, the inner whether there is one.
  // It is read at most once, and not at all without a main-window subscription on a scheduled
  // observer.
  std::optional<std::optional<X11Windows::Owner>> owner;
  for (const auto& weak : std::vector<std::weak_ptr<Observer>>(observers_)) {
    auto observer = weak.lock();
    if (!observer || !observer->scheduled) continue;
    for (Observer::Subscription& s : observer->subscriptions) {
      if (s.notification != QLatin1String(kAXMainWindowChangedNotification)) continue;
      const Element* app = asElement(s.element);
      if (!owner) owner = windows_.owner(active);
      if (!*owner || !(*owner)->sameApplication(app->owner())) continue;
      if (s.lastMain == active) continue;
      s.lastMain = active;
      post(observer, s.element, s.notification, s.context);
    }
  }
}

// Callbacks run from the event loop, not from the code that found the change, so handlers may
// freely alter subscriptions. The context pointer is passed on as it is; keeping its target alive
// is up to the subscriber.
void X11Accessibility::post(const std::shared_ptr<Observer>& observer, const AXElementRef& element,
                            const QString& notification, void* context) {
  std::weak_ptr<Observer> weak = observer;
  std::weak_ptr<bool> alive = alive_;
  QTimer::singleShot(0, &connection_, [weak, alive, element, notification, context] {
    // Things may have changed since posting: the service or observer gone, the observer
    // unscheduled, the subscription removed. In each case the notification is dropped. The locked
    // reference keeps the observer alive while its callback runs.
    auto o = weak.lock();
    if (!alive.lock() || !o || !o->scheduled || !o->find(element, notification)) return;
    AXObserverRef ref = o;
    o->callback(ref, element, notification, context);
  });
}

}  // namespace platform::x11
