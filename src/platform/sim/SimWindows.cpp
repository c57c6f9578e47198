/*
 * Keeps applications and windows in lists and answers the window service's queries and requests
 * from them. The setters reach a window through findWindow whatever the trust, while the service's
 * queries about a window go through readable and find nothing when trusted_ is false. Frame
 * changes, main window changes and removals leave notices in pending_, and one queued call to
 * flush hands them to the handlers on a later turn of the event loop. The front application is
 * kept in the workspace alone, so that object must be alive while this one is used.
 */
#include "platform/sim/SimWindows.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <algorithm>
#include <atomic>
#include <cmath>

#include "platform/sim/SimWorkspace.h"

namespace platform::sim {
namespace {

// Window numbers are unique across desktops, so that an identifier kept from an earlier
// desktop names no window of a later one.
WindowId nextWindowId() {
  // Counting starts at 1 because 0 means "no window" in focused, main and addWindow's result, and
  // marks a focus notice in Pending.
  static std::atomic<WindowId> counter{1};
  return counter++;
}

// Each axis is raised to the lower limit, rounded down to a whole number of steps above it, then
// cut to the upper limit. With minimum 10 and step 20, a width of 105 gives 10 + floor(95 / 20) *
// 20 = 90. The upper limit comes last, so it wins over the other two.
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

// A subscription: dropping it takes its handler out.
class SimWindows::Entry : public Subscription {
 public:
  using Erase = std::function<void(Handlers&)>;
  Entry(const std::shared_ptr<Handlers>& handlers, Erase erase)
      : handlers_(handlers), erase_(std::move(erase)) {}
  ~Entry() override {
    // The weak pointer lets a subscription outlive the service: once the handlers are gone there
    // is nothing to take out.
    if (const std::shared_ptr<Handlers> h = handlers_.lock()) erase_(*h);
  }

 private:
  std::weak_ptr<Handlers> handlers_;
  Erase erase_;
};

SimWindows::SimWindows(SimWorkspace& workspace) : workspace_(workspace) {}

SimWindows::~SimWindows() = default;

void SimWindows::addApplication(std::int32_t pid, const QString& identifier, const QString& name,
                                const QString& location) {
  // A pid is held by one application at a time; adding it again first drops the earlier one, whose
  // windows get Destroyed notices.
  removeApplication(pid);
  apps_.push_back({pid, identifier, name, 0, 0});
  workspace_.addApplication({identifier, name, pid, location});
}

void SimWindows::removeApplication(std::int32_t pid) {
  // The identifiers are collected before the windows are erased, since the notices below still
  // need them.
  std::vector<WindowId> gone;
  for (const Window& w : windows_) {
    if (w.pid == pid) gone.push_back(w.id);
  }
  std::erase_if(windows_, [pid](const Window& w) { return w.pid == pid; });
  std::erase_if(apps_, [pid](const Application& a) { return a.pid == pid; });
  workspace_.removeApplication(pid);
  for (WindowId id : gone) post({id, WindowChange::Destroyed, pid});
}

void SimWindows::activate(std::int32_t pid, bool notify) { workspace_.activate(pid, notify); }

WindowId SimWindows::addWindow(std::int32_t pid, const Rect& frame, const QString& title) {
  Application* app = findApplication(pid);
  if (!app) return 0;
  Window w;
  w.id = nextWindowId();
  w.pid = pid;
  w.title = title;
  w.frame = frame;
  windows_.push_back(w);
  // Zero means none, so a window added after all the others were removed takes over focus and main
  // status too.
  if (!app->focused) app->focused = w.id;
  if (!app->main) app->main = w.id;
  return w.id;
}

void SimWindows::removeWindow(WindowId id) {
  Window* w = findWindow(id);
  if (!w) return;
  // Copied now because erasing from windows_ leaves w dangling.
  const std::int32_t pid = w->pid;
  std::erase_if(windows_, [id](const Window& x) { return x.id == id; });
  post({id, WindowChange::Destroyed, pid});
  Application* app = findApplication(pid);
  if (!app) return;
  // Focus and main status pass to the application's oldest remaining window, if any.
  WindowId next = 0;
  // New windows are appended, so the first match is the oldest.
  for (const Window& x : windows_) {
    if (x.pid == pid) {
      next = x.id;
      break;
    }
  }
  if (app->focused == id) app->focused = next;
  if (app->main == id) {
    app->main = next;
    // Window 0 makes this a focus notice; flush then reads only the pid and ignores the change.
    post({0, WindowChange::Moved, pid});
  }
}

// The pointer refers into windows_, so adding or removing a window can invalidate it.
const SimWindows::Window* SimWindows::window(WindowId id) const {
  for (const Window& w : windows_) {
    if (w.id == id) return &w;
  }
  return nullptr;
}

SimWindows::Window* SimWindows::findWindow(WindowId id) {
  return const_cast<Window*>(std::as_const(*this).window(id));
}

SimWindows::Application* SimWindows::findApplication(std::int32_t pid) {
  for (Application& a : apps_) {
    if (a.pid == pid) return &a;
  }
  return nullptr;
}

const SimWindows::Window* SimWindows::readable(WindowId id) const {
  return trusted_ ? window(id) : nullptr;
}

void SimWindows::setPositionSettable(WindowId id, bool settable) {
  if (Window* w = findWindow(id)) w->positionSettable = settable;
}

void SimWindows::setSizeSettable(WindowId id, bool settable) {
  if (Window* w = findWindow(id)) w->sizeSettable = settable;
}

// The limit and step setters leave the present frame alone; the new values count from the next
// applyFrame on.
void SimWindows::setMinSize(WindowId id, Size size) {
  if (Window* w = findWindow(id)) w->minSize = size;
}

void SimWindows::setMaxSize(WindowId id, Size size) {
  if (Window* w = findWindow(id)) w->maxSize = size;
}

void SimWindows::setResizeIncrements(WindowId id, Size increments) {
  if (Window* w = findWindow(id)) w->resizeIncrements = increments;
}

void SimWindows::setTitle(WindowId id, const QString& title) {
  if (Window* w = findWindow(id)) w->title = title;
}

// The present size passes through the clamp as well, so a move can also resize: a window 50 wide
// whose minimum was since set to 100 becomes 100 wide.
void SimWindows::moveWindow(WindowId id, Point origin) {
  if (Window* w = findWindow(id))
    applyFrame(*w, Rect(origin.x, origin.y, w->frame.width(), w->frame.height()));
}

void SimWindows::resizeWindow(WindowId id, Size size) {
  if (Window* w = findWindow(id))
    applyFrame(*w, Rect(w->frame.x(), w->frame.y(), size.width, size.height));
}

void SimWindows::setFrame(WindowId id, const Rect& frame) {
  if (Window* w = findWindow(id)) applyFrame(*w, frame);
}

void SimWindows::applyFrame(Window& w, const Rect& frame) {
  const Rect before = w.frame;
  w.frame.origin = frame.origin;
  w.frame.size = clamp(frame.size, w.minSize, w.maxSize, w.resizeIncrements);
  // Notices compare the frame before with the clamped one, so a request that ends where it began
  // posts nothing. With steps of 20 and no minimum, asking a 100 wide window for 110 gives 100
  // again and no Resized.
  if (w.frame.origin != before.origin) post({w.id, WindowChange::Moved, w.pid});
  if (w.frame.size != before.size) post({w.id, WindowChange::Resized, w.pid});
}

void SimWindows::focusWindow(WindowId id) {
  const Window* w = window(id);
  if (!w) return;
  if (Application* app = findApplication(w->pid)) app->focused = id;
}

void SimWindows::setMainWindow(WindowId id) {
  const Window* w = window(id);
  if (!w) return;
  Application* app = findApplication(w->pid);
  if (!app || app->main == id) return;
  app->main = id;
  post({0, WindowChange::Moved, w->pid});
}

WindowId SimWindows::mainWindow(std::int32_t pid) const {
  for (const Application& a : apps_) {
    if (a.pid == pid) return a.main;
  }
  return 0;
}

void SimWindows::setMenuTracking(bool tracking) {
  menuTracking_ = tracking;
  // A flush that ran during tracking left its notices in pending_, so a new one has to be queued
  // here.
  if (!tracking) scheduleFlush();
}

int SimWindows::subscriptionCount() const {
  return static_cast<int>(handlers_->changes.size() + handlers_->focus.size());
}

bool SimWindows::requestTrust() {
  ++prompts_;
  return trusted_;
}

std::optional<FrontApplication> SimWindows::frontApplication() {
  if (!trusted_) return std::nullopt;
  const std::optional<RunningApplication> front = workspace_.frontmostApplication();
  if (!front) return std::nullopt;
  return FrontApplication{front->bundleIdentifier, front->localizedName, front->processIdentifier};
}

std::optional<WindowId> SimWindows::focusedWindow(std::int32_t processIdentifier) {
  if (!trusted_) return std::nullopt;
  const Application* app = findApplication(processIdentifier);
  if (!app || !app->focused) return std::nullopt;
  return app->focused;
}

bool SimWindows::isRunning(std::int32_t processIdentifier) {
  return findApplication(processIdentifier) != nullptr;
}

// Filled in stages, stopping at the first thing that is missing: without trust or a front
// application it stays empty, and without a focused window it holds just the application.
FocusSnapshot SimWindows::focusSnapshot() {
  FocusSnapshot snapshot;
  snapshot.application = frontApplication();
  if (!snapshot.application) return snapshot;
  const std::optional<WindowId> focused = focusedWindow(snapshot.application->processIdentifier);
  if (!focused) return snapshot;
  snapshot.window = *focused;
  snapshot.frame = frame(*focused);
  snapshot.resizeIncrements = resizeIncrements(*focused);
  return snapshot;
}

bool SimWindows::exists(WindowId id) { return readable(id) != nullptr; }

std::int32_t SimWindows::processOf(WindowId id) {
  const Window* w = readable(id);
  return w ? w->pid : -1;
}

std::optional<QString> SimWindows::title(WindowId id) {
  const Window* w = readable(id);
  return w ? std::optional<QString>(w->title) : std::nullopt;
}

std::optional<Rect> SimWindows::frame(WindowId id) {
  const Window* w = readable(id);
  return w ? std::optional<Rect>(w->frame) : std::nullopt;
}

bool SimWindows::canMove(WindowId id) {
  const Window* w = readable(id);
  return w && w->positionSettable;
}

bool SimWindows::canResize(WindowId id) {
  const Window* w = readable(id);
  return w && w->sizeSettable;
}

Size SimWindows::resizeIncrements(WindowId id) {
  const Window* w = readable(id);
  return w ? w->resizeIncrements : Size();
}

// Refused when untrusted, when the window is unknown, or when neither position nor size may
// change. A refusal is recorded and answered too, with no frame as its result.
void SimWindows::moveResize(WindowId id, const Rect& frame, FrameHandler done) {
  Window* w = trusted_ ? findWindow(id) : nullptr;
  std::optional<Rect> result;
  if (w && (w->positionSettable || w->sizeSettable)) {
    // What the window does not let change stays as it is.
    Rect wanted = frame;
    if (!w->positionSettable) wanted.origin = w->frame.origin;
    if (!w->sizeSettable) wanted.size = w->frame.size;
    applyFrame(*w, wanted);
    result = w->frame;
  }
  // Records the frame as asked for, next to the clamped one the window really got.
  requests_.push_back({id, frame, result});
  if (!done) return;
  // The answer comes on a later turn, as a desktop's would.
  const std::weak_ptr<bool> alive = alive_;
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [alive, done = std::move(done), result] {
        // The result was captured when the request was made, so later changes do not show in it.
        // If the service is gone by now, done is not called.
        if (!alive.expired()) done(result);
      },
      Qt::QueuedConnection);
}

bool SimWindows::activate(WindowId id) {
  const Window* w = readable(id);
  if (!w) return false;
  // The 32-bit type matters: it makes the call below pick the overload that takes a process rather
  // than this one.
  const std::int32_t pid = w->pid;
  focusWindow(id);
  activate(pid);
  workspace_.noteWindowActivation();
  return true;
}

std::unique_ptr<Subscription> SimWindows::subscribeChanges(WindowId window, ChangeHandler handler) {
  // Both maps draw on one counter, and a map keeps its keys sorted, so handlers run in the order
  // they subscribed.
  const int id = handlers_->next++;
  handlers_->changes[id] = {window, std::move(handler)};
  return std::make_unique<Entry>(handlers_, [id](Handlers& h) { h.changes.erase(id); });
}

std::unique_ptr<Subscription> SimWindows::subscribeFocusChanges(FocusHandler handler) {
  const int id = handlers_->next++;
  handlers_->focus[id] = std::move(handler);
  return std::make_unique<Entry>(handlers_, [id](Handlers& h) { h.focus.erase(id); });
}

void SimWindows::post(Pending pending) {
  pending_.push_back(pending);
  scheduleFlush();
}

void SimWindows::scheduleFlush() {
  // One queued call serves every notice posted before it runs. While a menu is tracked nothing is
  // queued, and setMenuTracking(false) calls here again.
  if (flushScheduled_ || menuTracking_ || pending_.empty()) return;
  flushScheduled_ = true;
  const std::weak_ptr<bool> alive = alive_;
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [this, alive] {
        // Must come before any member is touched, as this may already be destroyed.
        if (alive.expired()) return;
        // Cleared before flush, so that a change made by a handler can queue the next one.
        flushScheduled_ = false;
        flush();
      },
      Qt::QueuedConnection);
}

void SimWindows::flush() {
  // Tracking may have begun after this call was queued; the notices then stay in pending_.
  if (menuTracking_) return;
  const std::weak_ptr<bool> alive = alive_;
  // Keeps the handler maps alive if a handler destroys the service.
  const std::shared_ptr<Handlers> handlers = handlers_;
  std::vector<Pending> batch;
  // Notices posted by handlers land in the emptied pending_ and wait for a later turn, so the
  // batch being walked does not change.
  batch.swap(pending_);
  for (const Pending& p : batch) {
    // Handlers may subscribe, unsubscribe, change windows or even drop the desktop.
    if (alive.expired()) return;
    if (p.window == 0) {
      // Walking a copy keeps the iteration valid when handlers subscribe or unsubscribe. The count
      // check skips a handler removed meanwhile, and one added meanwhile first hears the next
      // notice.
      const auto focus = handlers->focus;
      for (const auto& [id, handler] : focus) {
        if (handlers->focus.count(id)) handler(p.pid);
      }
      continue;
    }
    const auto changes = handlers->changes;
    for (const auto& [id, entry] : changes) {
      if (entry.first == p.window && handlers->changes.count(id)) entry.second(p.change);
    }
  }
}

}  // namespace platform::sim
