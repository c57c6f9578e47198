/*
 * Keeps applications, windows and observers in memory and answers accessibility calls about them.
 * Element references carry ids rather than pointers, so a call checks that the reference belongs
 * to this desktop and looks its target up anew. Frame changes, whether made by the owner or
 * written through an attribute, pass through applyFrame, which clamps the size and queues
 * notifications. A flush posted to the Qt event loop later calls the observers, provided they are
 * still alive, scheduled and subscribed. The destructor calls into the workspace, so the workspace
 * must outlive this object.
 */
#include "platform/sim/SimAccessibility.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <algorithm>
#include <atomic>
#include <cmath>

#include "platform/sim/SimWorkspace.h"

namespace platform::sim {
namespace {

enum Kind : int { kSystemWide = 0, kApplication = 1, kWindow = 2 };

// Numbers start at 1 and go up, so a reference left from a destroyed desktop cannot match a later
// one. The atomic counter keeps them distinct across threads too.
std::uint64_t nextInstance() {
  static std::atomic<std::uint64_t> counter{1};
  return counter++;
}

// Works on each axis alone: raise to the minimum, round down to a whole number of steps above it,
// then apply the maximum. With minimum 100, step 30 and no maximum, 175 becomes 100 + 2 * 30 =
// 160. The maximum comes last, so it wins over both the steps and the minimum: a maximum of 150
// gives 150.
Size clamp(Size size, Size minSize, Size maxSize, Size steps) {
  auto axis = [](double v, double lo, double hi, double step) {
    lo = std::max(lo, 0.0);
    v = std::max(v, lo);
    if (step > 0) v = lo + std::floor((v - lo) / step) * step;
    return hi > 0 ? std::min(v, hi) : v;
  };
  return {axis(size.width, minSize.width, maxSize.width, steps.width),
          axis(size.height, minSize.height, maxSize.height, steps.height)};
}

}  // namespace

// An element reference: which element of which simulated desktop. It holds no pointer to
// the desktop, so a reference that outlives its desktop is merely invalid.
class SimAccessibility::Element : public AXElementHandle {
 public:
  Element(std::uint64_t instance, int kind, std::int32_t pid, WindowId window)
      : instance(instance), kind(kind), pid(pid), window(window) {}
  const std::uint64_t instance;
  const int kind;
  const std::int32_t pid;
  const WindowId window;

  bool sameElement(int k, std::int32_t p, WindowId w) const {
    return kind == k && pid == p && window == w;
  }
};

class SimAccessibility::Observer : public AXObserverHandle {
 public:
  // The first four fields together identify a subscription; the context is only handed back to the
  // callback.
  struct Subscription {
    int kind;
    std::int32_t pid;
    WindowId window;
    QString notification;
    void* context;
  };

  Observer(std::int32_t pid, AXObserverCallback callback) : pid(pid), callback(callback) {}
  const std::int32_t pid;
  const AXObserverCallback callback;
  bool scheduled = false;
  std::vector<Subscription> subscriptions;

  // The result points into the vector, so it is good only until a subscription is added or
  // removed.
  Subscription* find(int kind, std::int32_t p, WindowId window, const QString& notification) {
    for (Subscription& s : subscriptions) {
      if (s.kind == kind && s.pid == p && s.window == window && s.notification == notification)
        return &s;
    }
    return nullptr;
  }
};

SimAccessibility::SimAccessibility(SimWorkspace& workspace)
    : workspace_(workspace), instance_(nextInstance()) {
  // The workspace activates windows it cannot see; this service knows them.
  workspace_.setWindowActivation([this](const AXElementRef& element) {
    // False tells the workspace that nothing was activated: the reference is foreign, is not a
    // window, or its window is gone.
    const Element* e = ours(element);
    if (!e || e->kind != kWindow || !window(e->window)) return false;
    // Focus is set before the activation, so a handler told of the activation already reads the
    // new focused window.
    focusWindow(e->window);
    activate(e->pid);
    return true;
  });
}

// The callback captures this object by raw pointer, so it must be taken back before the object
// goes.
SimAccessibility::~SimAccessibility() { workspace_.setWindowActivation(nullptr); }

void SimAccessibility::addApplication(std::int32_t pid, const QString& identifier,
                                      const QString& name, const QString& location) {
  // Adding a pid again replaces the old application and drops its windows, which keeps pids unique
  // in apps_.
  removeApplication(pid);
  apps_.push_back({pid, identifier, name, 0, 0});
  workspace_.addApplication({identifier, name, pid, location});
}

// Fires no notification and leaves observers and their subscriptions in place. Later reads through
// an application element fail because the lookup by pid finds nothing.
void SimAccessibility::removeApplication(std::int32_t pid) {
  std::erase_if(windows_, [pid](const Window& w) { return w.pid == pid; });
  std::erase_if(apps_, [pid](const Application& a) { return a.pid == pid; });
  workspace_.removeApplication(pid);
}

void SimAccessibility::activate(std::int32_t pid, bool notify) { workspace_.activate(pid, notify); }

// Returns 0 and adds nothing when the pid is unknown.
SimAccessibility::WindowId SimAccessibility::addWindow(std::int32_t pid, const Rect& frame,
                                                       const QString& title) {
  Application* app = findApplication(pid);
  if (!app) return 0;
  Window w;
  // Ids are not handed out again after a window is removed, so an old reference cannot come to
  // mean a newer window. 0 stays free to mean no window.
  w.id = nextWindow_++;
  w.pid = pid;
  w.title = title;
  // The frame is stored as given; limits and steps take effect from the next applyFrame.
  w.frame = frame;
  windows_.push_back(w);
  if (!app->focused) app->focused = w.id;
  if (!app->main) app->main = w.id;
  return w.id;
}

void SimAccessibility::removeWindow(WindowId id) {
  Window* w = findWindow(id);
  if (!w) return;
  // Copied first, because the erase below leaves w dangling.
  const std::int32_t pid = w->pid;
  std::erase_if(windows_, [id](const Window& x) { return x.id == id; });
  Application* app = findApplication(pid);
  if (!app) return;
  // Focus and main status pass to the application's oldest remaining window, if any.
  WindowId next = 0;
  // New windows are appended, so the first match is the oldest. If windows 1, 2 and 3 share a pid
  // and 1 is removed, 2 takes over.
  for (const Window& x : windows_) {
    if (x.pid == pid) {
      next = x.id;
      break;
    }
  }
  if (app->focused == id) app->focused = next;
  if (app->main == id) {
    app->main = next;
    // Also fires when the last window goes and main becomes 0. A change of focus alone fires
    // nothing.
    fire(kApplication, pid, 0, QString::fromLatin1(kAXMainWindowChangedNotification));
  }
}

// The pointer leads into windows_, so adding or removing a window invalidates it. Keep the id, not
// the pointer, across such calls.
const SimAccessibility::Window* SimAccessibility::window(WindowId id) const {
  for (const Window& w : windows_) {
    if (w.id == id) return &w;
  }
  return nullptr;
}

SimAccessibility::Window* SimAccessibility::findWindow(WindowId id) {
  // The cast is sound because this method is not const, so the window it finds is not const
  // either.
  return const_cast<Window*>(std::as_const(*this).window(id));
}

SimAccessibility::Application* SimAccessibility::findApplication(std::int32_t pid) {
  for (Application& a : apps_) {
    if (a.pid == pid) return &a;
  }
  return nullptr;
}

void SimAccessibility::setPositionSettable(WindowId id, bool settable) {
  if (Window* w = findWindow(id)) w->positionSettable = settable;
}

void SimAccessibility::setSizeSettable(WindowId id, bool settable) {
  if (Window* w = findWindow(id)) w->sizeSettable = settable;
}

// Changing a limit or the steps leaves the current frame as it is. The new value applies the next
// time applyFrame runs, even for a mere move.
void SimAccessibility::setMinSize(WindowId id, Size size) {
  if (Window* w = findWindow(id)) w->minSize = size;
}

void SimAccessibility::setMaxSize(WindowId id, Size size) {
  if (Window* w = findWindow(id)) w->maxSize = size;
}

void SimAccessibility::setResizeIncrements(WindowId id, Size increments) {
  if (Window* w = findWindow(id)) w->resizeIncrements = increments;
}

// The stored value shadows the built-in one for reads only. After a position is set here, writes
// still move the real frame, but reads keep returning the stored value.
void SimAccessibility::setAttribute(WindowId id, const QString& attribute,
                                    const AXAttributeValue& value) {
  if (Window* w = findWindow(id)) w->attributes[attribute] = value;
}

// The current size goes through clamping again, so a move can also resize the window if its limits
// changed since the last frame.
void SimAccessibility::moveWindow(WindowId id, Point origin) {
  if (Window* w = findWindow(id))
    applyFrame(*w, Rect(origin.x, origin.y, w->frame.width(), w->frame.height()));
}

void SimAccessibility::resizeWindow(WindowId id, Size size) {
  if (Window* w = findWindow(id))
    applyFrame(*w, Rect(w->frame.x(), w->frame.y(), size.width, size.height));
}

void SimAccessibility::setFrame(WindowId id, const Rect& frame) {
  if (Window* w = findWindow(id)) applyFrame(*w, frame);
}

// Notifications depend on the clamped result, not on the request. With minimum width 100 and step
// 10, asking a 200 wide window for 205 gives 200 again and fires no resize. When both origin and
// size change, the move is queued before the resize.
void SimAccessibility::applyFrame(Window& w, const Rect& frame) {
  const Rect before = w.frame;
  w.frame.origin = frame.origin;
  w.frame.size = clamp(frame.size, w.minSize, w.maxSize, w.resizeIncrements);
  const WindowId id = w.id;
  const std::int32_t pid = w.pid;
  if (w.frame.origin != before.origin)
    fire(kWindow, pid, id, QString::fromLatin1(kAXWindowMovedNotification));
  if (w.frame.size != before.size)
    fire(kWindow, pid, id, QString::fromLatin1(kAXWindowResizedNotification));
}

// Changes only the application's own record: it fires nothing and does not bring the application
// to the front.
void SimAccessibility::focusWindow(WindowId id) {
  const Window* w = window(id);
  if (!w) return;
  if (Application* app = findApplication(w->pid)) app->focused = id;
}

void SimAccessibility::setMainWindow(WindowId id) {
  const Window* w = window(id);
  if (!w) return;
  Application* app = findApplication(w->pid);
  // Setting the current main window again must not fire, since nothing changed.
  if (!app || app->main == id) return;
  app->main = id;
  // The notification is about the application element, hence window 0.
  fire(kApplication, w->pid, 0, QString::fromLatin1(kAXMainWindowChangedNotification));
}

// 0 stands both for an unknown pid and for an application without windows.
SimAccessibility::WindowId SimAccessibility::focusedWindow(std::int32_t pid) const {
  for (const Application& a : apps_) {
    if (a.pid == pid) return a.focused;
  }
  return 0;
}

SimAccessibility::WindowId SimAccessibility::mainWindow(std::int32_t pid) const {
  for (const Application& a : apps_) {
    if (a.pid == pid) return a.main;
  }
  return 0;
}

// Does not check that the target exists; that shows when the element is used. Each call makes a
// new object, so two references to one window have different addresses.
AXElementRef SimAccessibility::makeElement(int kind, std::int32_t pid, WindowId window) const {
  return std::make_shared<Element>(instance_, kind, pid, window);
}

AXElementRef SimAccessibility::applicationElement(std::int32_t pid) {
  return makeElement(kApplication, pid, 0);
}

// An unknown id still yields an element, with pid -1. While trusted, reading its attributes gives
// kAXErrorInvalidUIElement.
AXElementRef SimAccessibility::windowElement(WindowId id) {
  const Window* w = window(id);
  return makeElement(kWindow, w ? w->pid : -1, id);
}

void SimAccessibility::setMenuTracking(bool tracking) {
  menuTracking_ = tracking;
  // Notifications queued during tracking had no flush posted for them, so one has to be posted
  // now.
  if (!tracking) scheduleFlush();
}

void SimAccessibility::clearRecords() {
  writes_.clear();
  settableQueries_.clear();
}

// Entries of destroyed observers stay in the list until the next createObserver, so the list's
// size would count too many.
int SimAccessibility::observerCount() const {
  return static_cast<int>(std::count_if(observers_.begin(), observers_.end(),
                                        [](const auto& o) { return !o.expired(); }));
}

int SimAccessibility::scheduledObserverCount() const {
  int n = 0;
  for (const auto& weak : observers_) {
    if (auto o = weak.lock(); o && o->scheduled) ++n;
  }
  return n;
}

int SimAccessibility::subscriptionCount() const {
  int n = 0;
  for (const auto& weak : observers_) {
    if (auto o = weak.lock()) n += static_cast<int>(o->subscriptions.size());
  }
  return n;
}

bool SimAccessibility::isProcessTrustedWithPrompt(bool prompt) {
  // Asking is only counted; the answer changes through setTrusted alone.
  if (prompt) ++prompts_;
  return trusted_;
}

AXElementRef SimAccessibility::createSystemWide() { return makeElement(kSystemWide, 0, 0); }

AXElementRef SimAccessibility::createApplication(std::int32_t pid) {
  return makeElement(kApplication, pid, 0);
}

// The cast yields null for a null reference or another service's handle, and the instance check
// turns away elements of another desktop.
const SimAccessibility::Element* SimAccessibility::ours(const AXElementRef& element) const {
  const auto* e = dynamic_cast<const Element*>(element.get());
  return e && e->instance == instance_ ? e : nullptr;
}

// Matches by address among the live observers, so a foreign handle is never cast. The shared
// pointer returned keeps the observer alive while the caller uses it.
std::shared_ptr<SimAccessibility::Observer> SimAccessibility::ours(
    const AXObserverRef& observer) const {
  if (!observer) return nullptr;
  for (const auto& weak : observers_) {
    if (auto o = weak.lock(); o && o.get() == observer.get()) return o;
  }
  return nullptr;
}

AXError SimAccessibility::copyAttributeValue(const AXElementRef& ref, const QString& attribute,
                                             AXAttributeValue* value) {
  const Element* e = ours(ref);
  // Bad arguments are reported before missing trust.
  if (!e || !value) return kAXErrorIllegalArgument;
  if (!trusted_) return kAXErrorAPIDisabled;
  // Window id 0 selects the application element.
  auto element = [this](std::int32_t pid, WindowId id) -> AXAttributeValue {
    return makeElement(id ? kWindow : kApplication, pid, id);
  };
  switch (e->kind) {
    case kSystemWide: {
      if (attribute == QLatin1String(kAXRoleAttribute)) {
        *value = QStringLiteral("AXSystemWide");
        return kAXErrorSuccess;
      }
      if (attribute != QLatin1String(kAXFocusedApplicationAttribute))
        return kAXErrorAttributeUnsupported;
      const auto front = workspace_.frontmostApplication();
      if (!front) return kAXErrorNoValue;
      *value = element(front->processIdentifier, 0);
      return kAXErrorSuccess;
    }
    case kApplication: {
      const Application* app = nullptr;
      for (const Application& a : apps_) {
        if (a.pid == e->pid) app = &a;
      }
      if (!app) return kAXErrorCannotComplete;  // no such process
      if (attribute == QLatin1String(kAXRoleAttribute)) {
        *value = QString::fromLatin1(kAXApplicationRole);
      } else if (attribute == QLatin1String(kAXTitleAttribute)) {
        *value = app->name;
      } else if (attribute == QLatin1String(kAXFocusedWindowAttribute) ||
                 attribute == QLatin1String(kAXMainWindowAttribute)) {
        const WindowId id =
            attribute == QLatin1String(kAXFocusedWindowAttribute) ? app->focused : app->main;
        // An application without windows supports the attribute but has no value for it, which is
        // a different error from an unknown attribute.
        if (!id) return kAXErrorNoValue;
        *value = element(app->pid, id);
      } else {
        return kAXErrorAttributeUnsupported;
      }
      return kAXErrorSuccess;
    }
    // Window elements land here.
    default: {
      const Window* w = window(e->window);
      if (!w) return kAXErrorInvalidUIElement;
      // A test's own value comes first; an empty one makes the attribute unreadable.
      if (auto it = w->attributes.find(attribute); it != w->attributes.end()) {
        if (std::holds_alternative<std::monostate>(it->second)) return kAXErrorNoValue;
        *value = it->second;
        return kAXErrorSuccess;
      }
      if (attribute == QLatin1String(kAXRoleAttribute)) {
        *value = QString::fromLatin1(kAXWindowRole);
      } else if (attribute == QLatin1String(kAXTitleAttribute)) {
        *value = w->title;
      } else if (attribute == QLatin1String(kAXPositionAttribute)) {
        *value = AXValue{w->frame.origin};
      } else if (attribute == QLatin1String(kAXSizeAttribute)) {
        *value = AXValue{w->frame.size};
      } else {
        return kAXErrorAttributeUnsupported;
      }
      return kAXErrorSuccess;
    }
  }
}

// Each write through one of this desktop's own references is recorded, refused ones included; a
// foreign reference returns before the record is made.
AXError SimAccessibility::setAttributeValue(const AXElementRef& ref, const QString& attribute,
                                            const AXAttributeValue& value) {
  const Element* e = ours(ref);
  if (!e) return kAXErrorIllegalArgument;
  Write record{e->pid, e->window, attribute, value, kAXErrorSuccess};
  // The lambda gathers all the early returns into one result, so none of them can skip the
  // recording below.
  auto result = [&] {
    if (!trusted_) return kAXErrorAPIDisabled;
    if (e->kind != kWindow) return kAXErrorAttributeUnsupported;
    Window* w = findWindow(e->window);
    if (!w) return kAXErrorInvalidUIElement;
    // Null when the value holds something other than an AXValue. The settable check comes first,
    // so a wrong type on a fixed window reports the attribute as unsupported.
    const auto* boxed = std::get_if<AXValue>(&value);
    if (attribute == QLatin1String(kAXPositionAttribute)) {
      if (!w->positionSettable) return kAXErrorAttributeUnsupported;
      const auto* p = boxed ? std::get_if<Point>(&boxed->value) : nullptr;
      if (!p) return kAXErrorIllegalArgument;
      applyFrame(*w, Rect(p->x, p->y, w->frame.width(), w->frame.height()));
      return kAXErrorSuccess;
    }
    if (attribute == QLatin1String(kAXSizeAttribute)) {
      if (!w->sizeSettable) return kAXErrorAttributeUnsupported;
      const auto* s = boxed ? std::get_if<Size>(&boxed->value) : nullptr;
      if (!s) return kAXErrorIllegalArgument;
      // Succeeds even when clamping gives another size than asked. The record keeps the requested
      // size, so the caller must read the attribute back to learn the real one.
      applyFrame(*w, Rect(w->frame.x(), w->frame.y(), s->width, s->height));
      return kAXErrorSuccess;
    }
    return kAXErrorAttributeUnsupported;
  };
  record.result = result();
  writes_.push_back(record);
  return record.result;
}

AXError SimAccessibility::isAttributeSettable(const AXElementRef& ref, const QString& attribute,
                                              bool* settable) {
  const Element* e = ours(ref);
  if (!e || !settable) return kAXErrorIllegalArgument;
  // Recorded before the trust check, so queries that fail for lack of trust count too.
  settableQueries_ << attribute;
  if (!trusted_) return kAXErrorAPIDisabled;
  *settable = false;
  // For the application and the system-wide element the query itself succeeds, with the answer
  // false.
  if (e->kind != kWindow) return kAXErrorSuccess;
  const Window* w = window(e->window);
  if (!w) return kAXErrorInvalidUIElement;
  if (attribute == QLatin1String(kAXPositionAttribute)) *settable = w->positionSettable;
  if (attribute == QLatin1String(kAXSizeAttribute)) *settable = w->sizeSettable;
  return kAXErrorSuccess;
}

AXError SimAccessibility::copyResizeIncrements(const AXElementRef& ref, Size* increments) {
  const Element* e = ours(ref);
  if (!e || !increments) return kAXErrorIllegalArgument;
  if (!trusted_) return kAXErrorAPIDisabled;
  if (e->kind != kWindow) return kAXErrorAttributeUnsupported;
  const Window* w = window(e->window);
  if (!w) return kAXErrorInvalidUIElement;
  *increments = w->resizeIncrements;
  return kAXErrorSuccess;
}

// Does not consult trust. An application's pid comes straight from the reference, even if that
// application has quit, while a window must still exist.
AXError SimAccessibility::getPid(const AXElementRef& ref, std::int32_t* pid) {
  const Element* e = ours(ref);
  if (!e || !pid) return kAXErrorIllegalArgument;
  if (e->kind == kSystemWide) return kAXErrorIllegalArgument;
  if (e->kind == kWindow && !window(e->window)) return kAXErrorInvalidUIElement;
  *pid = e->pid;
  return kAXErrorSuccess;
}

AXError SimAccessibility::createObserver(std::int32_t pid, AXObserverCallback callback,
                                         AXObserverRef* observer) {
  if (!observer || !callback || pid <= 0) return kAXErrorIllegalArgument;
  auto o = std::make_shared<Observer>(pid, callback);
  // Pruning here keeps dead entries from piling up as observers come and go.
  std::erase_if(observers_, [](const auto& weak) { return weak.expired(); });
  // Only a weak pointer is kept: the observer lives as long as the caller holds it. It starts
  // unscheduled, so it receives nothing until addObserverToMainLoop.
  observers_.push_back(o);
  *observer = o;
  return kAXErrorSuccess;
}

AXError SimAccessibility::addNotification(const AXObserverRef& observer, const AXElementRef& ref,
                                          const QString& notification, void* context) {
  const std::shared_ptr<Observer> o = ours(observer);
  if (!o) return kAXErrorInvalidUIElementObserver;
  const Element* e = ours(ref);
  // An observer serves one process, so elements of another pid are refused.
  if (!e || e->kind == kSystemWide || e->pid != o->pid) return kAXErrorIllegalArgument;
  if (!trusted_) return kAXErrorAPIDisabled;
  if (e->kind == kWindow && !window(e->window)) return kAXErrorInvalidUIElement;
  // The context is not compared: subscribing again with another context is refused and the first
  // one stays.
  if (o->find(e->kind, e->pid, e->window, notification))
    return kAXErrorNotificationAlreadyRegistered;
  o->subscriptions.push_back({e->kind, e->pid, e->window, notification, context});
  return kAXErrorSuccess;
}

// Needs neither trust nor a living window, so subscriptions on a vanished window can still be
// taken out. Notifications already queued are matched against the remaining subscriptions at
// delivery.
AXError SimAccessibility::removeNotification(const AXObserverRef& observer, const AXElementRef& ref,
                                             const QString& notification) {
  const std::shared_ptr<Observer> o = ours(observer);
  if (!o) return kAXErrorInvalidUIElementObserver;
  const Element* e = ours(ref);
  if (!e) return kAXErrorIllegalArgument;
  const auto before = o->subscriptions.size();
  std::erase_if(o->subscriptions, [&](const Observer::Subscription& s) {
    return s.kind == e->kind && s.pid == e->pid && s.window == e->window &&
           s.notification == notification;
  });
  return o->subscriptions.size() == before ? kAXErrorNotificationNotRegistered : kAXErrorSuccess;
}

// Scheduling does not bring back notifications whose flush ran while the observer was unscheduled;
// those were dropped.
void SimAccessibility::addObserverToMainLoop(const AXObserverRef& observer) {
  if (auto o = ours(observer)) o->scheduled = true;
}

void SimAccessibility::removeObserverFromMainLoop(const AXObserverRef& observer) {
  if (auto o = ours(observer)) o->scheduled = false;
}

// Calls no observer directly, so callers may still hold window and application pointers
// afterwards.
void SimAccessibility::fire(int kind, std::int32_t pid, WindowId window,
                            const QString& notification) {
  // A window's notifications reach subscriptions on the window and on its application.
  for (const auto& weak : observers_) {
    auto o = weak.lock();
    if (!o || o->pid != pid) continue;
    const bool direct = o->find(kind, pid, window, notification) != nullptr;
    const bool viaApp = kind == kWindow && o->find(kApplication, pid, 0, notification);
    // One entry per observer, even if it subscribed to both the window and its application, so a
    // single move calls it once.
    if (direct || viaApp) pending_.push_back({o, kind, pid, window, notification});
  }
  scheduleFlush();
}

void SimAccessibility::scheduleFlush() {
  // One posted flush serves the whole queue: a frame change that both moves and resizes queues two
  // notifications but posts once.
  if (flushScheduled_ || menuTracking_ || pending_.empty()) return;
  flushScheduled_ = true;
  // The posted call may run after this object is gone. The token dies with the object, so it must
  // be checked before any member is touched.
  std::weak_ptr<bool> alive = alive_;
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [this, alive] {
        if (alive.expired()) return;
        // Cleared before flushing, so notifications fired from inside a callback can post the next
        // flush.
        flushScheduled_ = false;
        flush();
      },
      Qt::QueuedConnection);
}

void SimAccessibility::flush() {
  // Tracking may have begun after the flush was posted. The queue stays as it is, and
  // setMenuTracking(false) posts again.
  if (menuTracking_) return;
  std::weak_ptr<bool> alive = alive_;
  std::vector<Pending> batch;
  // Callbacks may queue more notifications. Swapping keeps the loop's vector untouched and leaves
  // the new ones for a later turn.
  batch.swap(pending_);
  for (const Pending& p : batch) {
    // Callbacks may remove observers, change windows or even drop the desktop.
    if (alive.expired()) return;
    // Held for the whole step, so the observer survives a callback that drops its last outside
    // reference.
    const std::shared_ptr<Observer> o = p.observer.lock();
    if (!o || !o->scheduled) continue;
    // Looked up again because the subscription may have been removed since queueing. One on the
    // window itself takes precedence over the application's, and its context is the one passed.
    Observer::Subscription* s = o->find(p.kind, p.pid, p.window, p.notification);
    if (!s && p.kind == kWindow) s = o->find(kApplication, p.pid, 0, p.notification);
    if (!s) continue;
    // Copied out because the callback may change the subscriptions and leave s dangling.
    void* context = s->context;
    o->callback(o, makeElement(p.kind, p.pid, p.window), p.notification, context);
  }
}

}  // namespace platform::sim
