/*
 * Answers window queries from the bridge's records and turns its signals into callbacks for
 * subscribers. A move is sent through the bridge and kept in moves_ under its request number until
 * the target frame appears, changes settle, the request is refused, the window goes or the
 * deadline passes. Each of these outcomes takes the entry out before calling its handler, so a
 * handler runs at most once. Subscriptions live in a shared handler table that their Entry objects
 * refer to weakly.
 */
#include "platform/kwin/KWinWindows.h"

#include <signal.h>

#include <QTimer>
#include <cerrno>
#include <cmath>

#include "platform/kwin/KWinApplications.h"
#include "platform/kwin/KWinBridge.h"
#include "platform/kwin/KWinWindowRecord.h"

namespace platform::kwin {
namespace {

// A move is done this long after the window's last change when it never shows the frame
// asked for (size steps, limits), and at the latest after kMoveDeadlineMs.
constexpr int kSettleMs = 150;
constexpr int kMoveDeadlineMs = 1000;

bool sameFrame(const Rect& a, const Rect& b) {
  return std::round(a.x()) == std::round(b.x()) && std::round(a.y()) == std::round(b.y()) &&
         std::round(a.width()) == std::round(b.width()) &&
         std::round(a.height()) == std::round(b.height());
}

}  // namespace

// Destroying an Entry ends its subscription. The weak pointer lets it outlive KWinWindows: once
// the table is gone there is nothing to erase. Both maps draw ids from one counter, and focus_
// tells which map holds this one.
class KWinWindows::Entry : public Subscription {
 public:
  Entry(std::weak_ptr<Handlers> handlers, int id, bool focus)
      : handlers_(std::move(handlers)), id_(id), focus_(focus) {}
  ~Entry() override {
    if (const auto h = handlers_.lock()) {
      if (focus_) {
        h->focus.erase(id_);
      } else {
        h->changes.erase(id_);
      }
    }
  }

 private:
  std::weak_ptr<Handlers> handlers_;
  int id_;
  bool focus_;
};

// A request still waiting for its outcome. Both timers are members, so erasing the entry also
// cancels them. `answered` gates the settle timer, and `sentAgain` limits the repeat to one.
struct KWinWindows::PendingMove {
  WindowId window = 0;
  Rect target;
  Rect before;  // the frame when the request was made
  bool sentAgain = false;
  FrameHandler done;
  bool answered = false;
  QTimer settle;
  QTimer deadline;
};

KWinWindows::KWinWindows(KWinBridge& bridge, KWinApplications& applications)
    : bridge_(bridge), applications_(applications) {
  connect(&bridge_, &KWinBridge::windowChanged, this, &KWinWindows::windowChanged);
  connect(&bridge_, &KWinBridge::windowRemoved, this, &KWinWindows::windowRemoved);
  connect(&bridge_, &KWinBridge::activeChanged, this, &KWinWindows::activeChanged);
  connect(&bridge_, &KWinBridge::moveAnswered, this, &KWinWindows::moveAnswered);
  if (const KWinWindowRecord* w = bridge_.activeWindow()) lastFocusedPid_ = w->pid;
}

// Defined here, where PendingMove is complete, because destroying moves_ deletes its entries.
KWinWindows::~KWinWindows() = default;

bool KWinWindows::isTrusted() { return bridge_.isReady(); }

bool KWinWindows::requestTrust() { return bridge_.isReady(); }

std::optional<FrontApplication> KWinWindows::frontApplication() {
  const KWinWindowRecord* w = bridge_.activeWindow();
  if (!w) return std::nullopt;
  const RunningApplication running = applications_.applicationOf(*w);
  FrontApplication app;
  app.identity = running.bundleIdentifier;
  app.name = running.localizedName;
  app.processIdentifier = w->pid;
  return app;
}

std::optional<WindowId> KWinWindows::focusedWindow(std::int32_t processIdentifier) {
  if (const KWinWindowRecord* w = bridge_.activeWindow(); w && w->pid == processIdentifier) {
    return w->id;
  }
  // Not in front: the window of the application the user was in last.
  const std::vector<WindowId> history = bridge_.activationHistory(processIdentifier);
  if (!history.empty()) return history.front();
  for (const KWinWindowRecord* w : bridge_.windows()) {
    if (w->pid == processIdentifier && w->normal) return w->id;
  }
  return std::nullopt;
}

bool KWinWindows::isRunning(std::int32_t processIdentifier) {
  // To kill(), zero and negative numbers mean process groups, not one process, so they must not
  // get that far.
  if (processIdentifier <= 0) return false;
  for (const KWinWindowRecord* w : bridge_.windows()) {
    if (w->pid == processIdentifier) return true;
  }
  // Signal 0 delivers nothing and only checks the target. EPERM means that the process exists but
  // belongs to someone else, so it counts as running.
  return ::kill(processIdentifier, 0) == 0 || errno == EPERM;
}

FocusSnapshot KWinWindows::focusSnapshot() {
  FocusSnapshot snapshot;
  snapshot.application = frontApplication();
  if (const KWinWindowRecord* w = bridge_.activeWindow()) {
    snapshot.window = w->id;
    snapshot.frame = w->frame;
  }
  return snapshot;
}

bool KWinWindows::exists(WindowId window) { return bridge_.window(window) != nullptr; }

std::int32_t KWinWindows::processOf(WindowId window) {
  const KWinWindowRecord* w = bridge_.window(window);
  return w ? w->pid : -1;
}

std::optional<QString> KWinWindows::title(WindowId window) {
  const KWinWindowRecord* w = bridge_.window(window);
  if (!w) return std::nullopt;
  return w->caption;
}

std::optional<Rect> KWinWindows::frame(WindowId window) {
  const KWinWindowRecord* w = bridge_.window(window);
  if (!w) return std::nullopt;
  return w->frame;
}

bool KWinWindows::canMove(WindowId window) {
  const KWinWindowRecord* w = bridge_.window(window);
  return w && w->moveable;
}

bool KWinWindows::canResize(WindowId window) {
  const KWinWindowRecord* w = bridge_.window(window);
  return w && w->resizeable;
}

Size KWinWindows::resizeIncrements(WindowId) { return {}; }

// Sends the request and files it under the number the bridge returns. The deadline runs from now,
// so `done` is called even if no answer ever comes; the settle timer waits for moveAnswered().
void KWinWindows::moveResize(WindowId window, const Rect& frame, FrameHandler done) {
  auto pending = std::make_unique<PendingMove>();
  pending->window = window;
  pending->target = frame;
  pending->done = std::move(done);
  if (const KWinWindowRecord* w = bridge_.window(window)) pending->before = w->frame;
  const int request = bridge_.requestMoveResize(window, frame);
  pending->settle.setSingleShot(true);
  pending->settle.setInterval(kSettleMs);
  connect(&pending->settle, &QTimer::timeout, this, [this, request] { settled(request); });
  pending->deadline.setSingleShot(true);
  connect(&pending->deadline, &QTimer::timeout, this, [this, request] { finish(request); });
  pending->deadline.start(kMoveDeadlineMs);
  moves_[request] = std::move(pending);
}

void KWinWindows::moveAnswered(int request, std::optional<Rect> frame) {
  const auto it = moves_.find(request);
  // An answer may arrive after the deadline has closed the request; it is then ignored.
  if (it == moves_.end()) return;
  PendingMove& move = *it->second;
  move.answered = true;
  if (!frame) {
    // Refused: the handler is taken out and the entry erased before the call, since the handler
    // may start another move and so change moves_.
    const FrameHandler done = std::move(move.done);
    moves_.erase(it);
    if (done) done(std::nullopt);
    return;
  }
  const KWinWindowRecord* w = bridge_.window(move.window);
  if (w && sameFrame(w->frame, move.target)) {
    finish(request);
    return;
  }
  // Accepted but not yet at the target: wait for the client's changes, which restart this timer in
  // windowChanged().
  move.settle.start();
}

// Runs when the window has been quiet for kSettleMs after an answer. A frame that differs from
// both `before` and `target` is taken as the client's final choice, such as 957 wide for a
// requested 960.
void KWinWindows::settled(int request) {
  const auto it = moves_.find(request);
  if (it == moves_.end()) return;
  PendingMove& move = *it->second;
  const KWinWindowRecord* w = bridge_.window(move.window);
  // KWin 6 can drop a frame set while the client still answers an earlier configure (the
  // one an activation sends): the window keeps the frame it had. The request goes once more.
  if (w && !move.sentAgain && sameFrame(w->frame, move.before) &&
      !sameFrame(move.before, move.target)) {
    move.sentAgain = true;
    // The repeat keeps its request number and waits for a fresh answer before settling again. The
    // deadline isn't restarted, so both tries share the one kMoveDeadlineMs.
    move.answered = false;
    bridge_.requestMoveResize(move.window, move.target, request);
    return;
  }
  finish(request);
}

// Closes a request and reports the frame the window really has, which may differ from the target,
// or none when the bridge has no such window. A second call for the same number finds no entry and
// does nothing, so the timers and signals that lead here may overlap.
void KWinWindows::finish(int request) {
  const auto it = moves_.find(request);
  if (it == moves_.end()) return;
  const FrameHandler done = std::move(it->second->done);
  const WindowId window = it->second->window;
  moves_.erase(it);
  if (!done) return;
  const KWinWindowRecord* w = bridge_.window(window);
  done(w ? std::optional<Rect>(w->frame) : std::nullopt);
}

bool KWinWindows::activate(WindowId window) {
  if (!bridge_.window(window)) return false;
  bridge_.requestActivate(window);
  // True means that the request was sent, not that the window has the focus yet.
  return true;
}

std::unique_ptr<Subscription> KWinWindows::subscribeChanges(WindowId window,
                                                            ChangeHandler handler) {
  const int id = handlers_->next++;
  handlers_->changes.emplace(id, std::make_pair(window, std::move(handler)));
  return std::make_unique<Entry>(handlers_, id, false);
}

std::unique_ptr<Subscription> KWinWindows::subscribeFocusChanges(FocusHandler handler) {
  const int id = handlers_->next++;
  handlers_->focus.emplace(id, std::move(handler));
  return std::make_unique<Entry>(handlers_, id, true);
}

void KWinWindows::notify(WindowId id, WindowChange change) {
  // Handlers may drop their own or other subscriptions: each is looked up again.
  std::vector<int> ids;
  for (const auto& [key, entry] : handlers_->changes) {
    if (entry.first == id) ids.push_back(key);
  }
  // Holds the table through the loop, even if a handler destroys this object.
  const std::shared_ptr<Handlers> keep = handlers_;
  for (int key : ids) {
    const auto it = keep->changes.find(key);
    if (it == keep->changes.end()) continue;
    // A copy, because a handler that drops its own subscription erases the map entry while it is
    // still running.
    const ChangeHandler handler = it->second.second;
    if (handler) handler(change);
  }
}

void KWinWindows::windowChanged(WindowId id, std::optional<Rect> previous) {
  const KWinWindowRecord* w = bridge_.window(id);
  if (!w) return;
  const Rect now = w->frame;
  for (auto& [request, move] : moves_) {
    if (move->window != id) continue;
    if (sameFrame(now, move->target)) {
      // Deferred to the event loop, because finish() erases from moves_ and would invalidate this
      // iteration.
      QTimer::singleShot(0, this, [this, request = request] { finish(request); });
    } else if (move->answered) {
      // Starting a running timer restarts it: with changes 0, 100 and 200 ms after the answer, the
      // move settles at 350 ms.
      move->settle.start();
    }
  }
  // Without an earlier frame there is nothing to compare, so subscribers hear nothing. A change of
  // both position and size sends Moved, then Resized.
  if (!previous) return;
  if (previous->x() != now.x() || previous->y() != now.y()) notify(id, WindowChange::Moved);
  if (previous->width() != now.width() || previous->height() != now.height()) {
    notify(id, WindowChange::Resized);
  }
}

void KWinWindows::windowRemoved(WindowId id) {
  // Numbers are collected first, since finish() erases from the map being walked.
  std::vector<int> gone;
  for (const auto& [request, move] : moves_) {
    if (move->window == id) gone.push_back(request);
  }
  for (int request : gone) finish(request);
  notify(id, WindowChange::Destroyed);
  // Erased only after the notification, so that subscribers still receive Destroyed. Their Entry
  // objects may live on; erasing a missing id later is harmless.
  std::erase_if(handlers_->changes, [id](const auto& entry) { return entry.second.first == id; });
}

void KWinWindows::activeChanged() {
  const KWinWindowRecord* w = bridge_.activeWindow();
  if (!w) return;
  lastFocusedPid_ = w->pid;
  std::vector<int> ids;
  for (const auto& [key, handler] : handlers_->focus) ids.push_back(key);
  const std::shared_ptr<Handlers> keep = handlers_;
  // Copied so that the loop doesn't read the bridge's record after handlers have run.
  const std::int32_t pid = w->pid;
  for (int key : ids) {
    const auto it = keep->focus.find(key);
    if (it == keep->focus.end()) continue;
    const FocusHandler handler = it->second;
    if (handler) handler(pid);
  }
}

}  // namespace platform::kwin
