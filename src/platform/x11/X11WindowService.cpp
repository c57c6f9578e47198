/*
 * Answers questions about other programs' windows, moves them, and reports their changes and those
 * of the focus. Events mark what changed and schedule one check() for a later turn of the loop;
 * check() reads what it needs in one batch, then advances the moves and runs the handlers. A move
 * first leaves a maximized or full-screen state if it has to, then asks for its frame, and ends on
 * the manager's answer, a notice or a timer. Subscriptions and moves share watches_, the windows
 * whose events are selected, and those events keep the cached facts_ current.
 */
#include "platform/x11/X11WindowService.h"

#include <signal.h>

#include <QTimer>
#include <cerrno>
#include <cmath>
#include <set>
#include <utility>

#include "platform/x11/X11Connection.h"
#include "platform/x11/X11Displays.h"
#include "platform/x11/X11WindowRequests.h"
#include "platform/x11/X11Workspace.h"

namespace platform::x11 {
namespace {

// Whether the frame is the target as the server has it: in whole pixels, so a fractional
// target (a frame scaled to another display) is met by its nearest pixels.
bool inWholePixels(const Rect& frame, const Rect& target) {
  // A target x of 100.4 is asked for as 100 and is met, 0.4 away; 102 would be 1.6 away and is
  // not. The bound is inclusive because a target of 100.5 rounds to 101, exactly half a pixel off.
  const auto near = [](double a, double b) { return std::fabs(a - b) <= 0.5; };
  return near(frame.x(), target.x()) && near(frame.y(), target.y()) &&
         near(frame.width(), target.width()) && near(frame.height(), target.height());
}

constexpr std::uint32_t kClientNotices =
    XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;
constexpr std::uint32_t kFrameNotices = XCB_EVENT_MASK_STRUCTURE_NOTIFY;

bool finite(const Rect& r) {
  return std::isfinite(r.x()) && std::isfinite(r.y()) && std::isfinite(r.width()) &&
         std::isfinite(r.height());
}

// The application a workspace number names: a process, or below -1 a client leader.
std::optional<X11Windows::Owner> ownerOfNumber(std::int32_t number) {
  if (number > 0) return X11Windows::Owner{number, XCB_WINDOW_NONE};
  if (number < -1) return X11Windows::Owner{-1, static_cast<xcb_window_t>(-number)};
  // 0 and -1 name no application; processOf() answers -1 when it has no process to tell.
  return std::nullopt;
}

// The reverse of ownerOfNumber(): process 1234 stays 1234, and a client leader 0x400007 becomes
// -4194311. X resource ids leave the top three bits clear, so the cast and the negation cannot
// overflow.
std::int32_t numberOf(const X11Windows::Owner& owner) {
  return owner.pid >= 0 ? owner.pid : -static_cast<std::int32_t>(owner.leader);
}

}  // namespace

class X11WindowService::ChangeSubscription : public Subscription {
 public:
  ChangeSubscription(X11WindowService* service, xcb_window_t window, int id)
      : service_(service), alive_(service->alive_), window_(window), id_(id) {}
  ~ChangeSubscription() override {
    // The weak pointer expires with the service, so a subscription may outlive it; service_ is not
    // touched before this test.
    if (!alive_.lock()) return;
    const auto it = service_->watches_.find(window_);
    // The entry may be gone already: check() erases it when the window is destroyed.
    if (it == service_->watches_.end()) return;
    it->second.watchers.erase(id_);
    service_->unwatchIfIdle(window_);
  }

 private:
  X11WindowService* service_;
  std::weak_ptr<bool> alive_;
  xcb_window_t window_;
  int id_;
};

class X11WindowService::FocusSubscription : public Subscription {
 public:
  FocusSubscription(X11WindowService* service, int id)
      : service_(service), alive_(service->alive_), id_(id) {}
  ~FocusSubscription() override {
    if (alive_.lock()) service_->focusHandlers_.erase(id_);
  }

 private:
  X11WindowService* service_;
  std::weak_ptr<bool> alive_;
  int id_;
};

X11WindowService::X11WindowService(X11Connection& connection, X11Windows& windows,
                                   X11Workspace& workspace, X11Displays& displays,
                                   X11WindowRequests& requests, Clock& clock)
    : connection_(connection),
      windows_(windows),
      workspace_(workspace),
      displays_(displays),
      requests_(requests),
      clock_(clock) {
  listener_ = connection_.addListener([this](const xcb_generic_event_t* e) { onEvent(e); });
  // The manager's answer is what most moves wait for. With no move under way nobody waits, and the
  // turn is spared.
  requests_.setCaughtUpHandler([this] {
    if (!moves_.empty()) schedule();
  });
}

X11WindowService::~X11WindowService() {
  *alive_ = false;
  // The handler captures this service, while the requests object is only borrowed and lives on.
  requests_.setCaughtUpHandler({});
  connection_.removeListener(listener_);
  for (const auto& [window, watch] : watches_) {
    connection_.selectEvents(window, X11Connection::Watcher::Windows, 0);
    if (watch.frame != XCB_WINDOW_NONE && watch.frame != window)
      connection_.selectEvents(watch.frame, X11Connection::Watcher::Windows, 0);
  }
  connection_.flush();
}

xcb_window_t X11WindowService::toWindow(WindowId window) {
  // Cutting a wider number down would name some other window: 0x100000005 would become 5. It turns
  // into no window instead, which the callers answer as a missing one.
  return window > 0xffffffffu ? xcb_window_t{XCB_WINDOW_NONE} : static_cast<xcb_window_t>(window);
}

std::optional<FrontApplication> X11WindowService::applicationOf(xcb_window_t window) {
  const std::optional<RunningApplication> app = workspace_.applicationOf(window);
  if (!app) return std::nullopt;
  return FrontApplication{app->bundleIdentifier, app->localizedName, app->processIdentifier};
}

std::optional<FrontApplication> X11WindowService::frontApplication() {
  X11Windows::Batch batch(windows_);
  const xcb_window_t active = windows_.activeWindow();
  if (active == XCB_WINDOW_NONE) return std::nullopt;
  batch.askAbout(active);
  return applicationOf(active);
}

std::optional<WindowId> X11WindowService::focusedWindow(std::int32_t processIdentifier) {
  const std::optional<X11Windows::Owner> wanted = ownerOfNumber(processIdentifier);
  if (!wanted) return std::nullopt;
  X11Windows::Batch batch(windows_);
  const xcb_window_t active = windows_.activeWindow();
  batch.askAbout(active);
  // Asked with the active window's owner: the topmost of the application's windows, when
  // it is not in front.
  const std::vector<xcb_window_t> clients = windows_.clientList();
  if (active != XCB_WINDOW_NONE) {
    const auto owner = windows_.owner(active);
    if (owner && owner->sameApplication(*wanted)) return active;
  }
  const std::vector<X11Windows::Owner> owners = windows_.owners(clients);
  // Walks from the end of the list, its top: with clients A, B, C, of which A and B belong to the
  // application, B is the answer. owners runs parallel to clients, so one index serves both.
  for (std::size_t i = clients.size(); i-- > 0;) {
    if (owners[i].sameApplication(*wanted)) return clients[i];
  }
  return std::nullopt;
}

bool X11WindowService::isRunning(std::int32_t processIdentifier) {
  // Signal 0 sends nothing and just tests for the process; EPERM means that it exists but belongs
  // to another user.
  if (processIdentifier > 0) return ::kill(processIdentifier, 0) == 0 || errno == EPERM;
  const std::optional<X11Windows::Owner> owner = ownerOfNumber(processIdentifier);
  // An application known by its client leader counts as running for as long as that window exists.
  return owner && windows_.geometry(owner->leader).has_value();
}

FocusSnapshot X11WindowService::focusSnapshot() {
  FocusSnapshot snapshot;
  X11Windows::Batch batch(windows_);
  // On the guess that the focus has not moved, the questions about the last snapshot's
  // window go with the active window's, and the displays' with them.
  batch.askAbout(lastSnapshot_);
  displays_.askAhead();
  const xcb_window_t active = windows_.activeWindow();
  if (active == XCB_WINDOW_NONE) return snapshot;
  batch.askAbout(active);  // nothing new when the guess was right
  lastSnapshot_ = active;
  snapshot.application = applicationOf(active);
  // Without an application the window is left out too, so the caller gets an empty snapshot
  // although some window is active.
  if (!snapshot.application) return snapshot;
  snapshot.window = active;
  if (const auto geometry = windows_.geometry(active)) snapshot.frame = geometry->frame();
  if (const auto hints = windows_.hints(active))
    snapshot.resizeIncrements = hints->resizeIncrements;
  return snapshot;
}

// Finds or creates the cache entry of a window. Its fields are optionals of optionals: the outer
// one is empty until the question was asked, the inner one when the answer was none, so that a
// missing window is not asked about again. The reference is good until forget() or the sweep
// scheduled here drops the entry, so use it within the same turn.
X11WindowService::Facts& X11WindowService::factsOf(xcb_window_t window) {
  if (!factsDropScheduled_) {
    factsDropScheduled_ = true;
    QTimer::singleShot(0, &connection_, [this, alive = std::weak_ptr<bool>(alive_)] {
      if (!alive.lock()) return;
      factsDropScheduled_ = false;
      // A watched window's notices tell of every change to what is kept of it: its facts
      // stay for the next press. The others' go.
      std::erase_if(facts_, [this](const auto& entry) { return !watches_.count(entry.first); });
    });
  }
  return facts_[window];
}

const std::optional<X11Windows::Geometry>& X11WindowService::geometryOf(xcb_window_t window) {
  Facts& facts = factsOf(window);
  if (!facts.geometry) {
    X11Windows::Batch batch(windows_);
    batch.askFrame(window);
    facts.geometry = window == XCB_WINDOW_NONE ? std::nullopt : windows_.geometry(window);
  }
  return *facts.geometry;
}

const std::optional<X11Windows::Owner>& X11WindowService::ownerOf(xcb_window_t window) {
  Facts& facts = factsOf(window);
  if (!facts.owner) facts.owner = window == XCB_WINDOW_NONE ? std::nullopt : windows_.owner(window);
  return *facts.owner;
}

const std::optional<X11Windows::Hints>& X11WindowService::hintsOf(xcb_window_t window) {
  Facts& facts = factsOf(window);
  if (!facts.hints) facts.hints = window == XCB_WINDOW_NONE ? std::nullopt : windows_.hints(window);
  return *facts.hints;
}

void X11WindowService::forget(xcb_window_t window) { facts_.erase(window); }

bool X11WindowService::exists(WindowId window) { return geometryOf(toWindow(window)).has_value(); }

std::int32_t X11WindowService::processOf(WindowId window) {
  const auto& owner = ownerOf(toWindow(window));
  // -1 covers both an unknown owner and one known by its client leader alone; the leader itself is
  // not told here.
  return owner ? owner->pid : -1;
}

std::optional<QString> X11WindowService::title(WindowId window) {
  bool bad = false;
  const xcb_window_t w = toWindow(window);
  if (w == XCB_WINDOW_NONE) return std::nullopt;
  const QString text = windows_.title(w, &bad);
  // A window that is gone has no title, while a living one without a title gives an empty text.
  // Titles are not cached.
  if (bad) return std::nullopt;
  return text;
}

std::optional<Rect> X11WindowService::frame(WindowId window) {
  const auto& geometry = geometryOf(toWindow(window));
  return geometry ? std::optional<Rect>(geometry->frame()) : std::nullopt;
}

bool X11WindowService::canMove(WindowId window) {
  const auto& hints = hintsOf(toWindow(window));
  return hints && hints->canMove;
}

bool X11WindowService::canResize(WindowId window) {
  const auto& hints = hintsOf(toWindow(window));
  return hints && hints->canResize && !hints->fixedSize;
}

Size X11WindowService::resizeIncrements(WindowId window) {
  const auto& hints = hintsOf(toWindow(window));
  return hints ? hints->resizeIncrements : Size();
}

bool X11WindowService::activate(WindowId window) { return workspace_.activate(toWindow(window)); }

// Shared by subscriptions and moves. A repeated call returns the entry as it is, unless its frame
// was lost to a reparenting or a destroyed frame; then the frame is looked up and the events are
// selected again. Nothing is flushed here, so the caller has to do it.
X11WindowService::Watch& X11WindowService::watch(xcb_window_t window) {
  const auto [it, added] = watches_.try_emplace(window);
  Watch& w = it->second;
  if (added || w.frame == XCB_WINDOW_NONE) {
    w.frame = windows_.topLevel(window);
    connection_.selectEvents(window, X11Connection::Watcher::Windows, kClientNotices);
    if (w.frame != window)
      connection_.selectEvents(w.frame, X11Connection::Watcher::Windows, kFrameNotices);
  }
  return w;
}

void X11WindowService::unwatchIfIdle(xcb_window_t window) {
  const auto it = watches_.find(window);
  // A watch lives while it has a watcher or a move. Call this after either has been removed, never
  // before, or the entry stays.
  if (it == watches_.end() || !it->second.watchers.empty() || moving(window)) return;
  if (!it->second.destroyed) {
    connection_.selectEvents(window, X11Connection::Watcher::Windows, 0);
    if (it->second.frame != XCB_WINDOW_NONE && it->second.frame != window)
      connection_.selectEvents(it->second.frame, X11Connection::Watcher::Windows, 0);
    connection_.flush();
  }
  watches_.erase(it);
}

// A window can have several moves under way at once, each with its own id, handler and timer.
bool X11WindowService::moving(xcb_window_t window) const {
  for (const auto& [id, move] : moves_) {
    if (move.window == window) return true;
  }
  return false;
}

void X11WindowService::postDone(FrameHandler done, std::optional<Rect> frame) {
  if (!done) return;
  // Posted, so that the handler runs after moveResize() has returned, as it does for a move that
  // succeeds.
  QTimer::singleShot(0, &connection_,
                     [alive = std::weak_ptr<bool>(alive_), done = std::move(done), frame] {
                       if (alive.lock()) done(frame);
                     });
}

void X11WindowService::moveResize(WindowId window, const Rect& frame, FrameHandler done) {
  const xcb_window_t w = toWindow(window);
  forget(w);
  // Turned away before anything is sent, so that a target with NaN or infinity does not cost the
  // window its maximized state.
  if (w == XCB_WINDOW_NONE || !finite(frame)) {
    postDone(std::move(done), std::nullopt);
    return;
  }
  std::optional<X11Windows::Geometry> geometry;
  std::vector<xcb_atom_t> states;
  {
    X11Windows::Batch batch(windows_);
    batch.askFrame(w);
    geometry = windows_.geometry(w, nullptr, &states);
    // Events are selected before the request goes out, so that the notices it causes reach this
    // service.
    if (geometry) watch(w);
  }
  if (!geometry) {
    unwatchIfIdle(w);
    postDone(std::move(done), std::nullopt);
    return;
  }
  const std::uint64_t id = nextMove_++;
  Move& move = moves_[id];
  move.window = w;
  move.target = frame;
  move.done = std::move(done);
  // The frame is not asked for yet: check() calls send() once it sees the states gone or the
  // timeout has passed. The ticket is drawn after the request to leave them, so its answer means
  // that the manager has got past that request.
  if (requests_.leaveMaximized(w, states)) {
    move.stage = Move::Stage::Leaving;
    move.ticket = requests_.askCaughtUp();
    startTimer(id, move, kLeaveTimeout);
  } else {
    send(id, move, *geometry);
  }
  // The requests above only queue; this sends them.
  connection_.flush();
}

// The geometry must be a fresh one, because its extents turn the frame the user sees into the size
// to ask for. With decorations 4 pixels wide on the left and right, no border and no shadow, a
// target width of 800 asks for a client width of 792.
void X11WindowService::send(std::uint64_t id, Move& move, const X11Windows::Geometry& geometry) {
  const auto request = X11WindowRequests::withFrame(X11WindowRequests::unchanged(geometry),
                                                    geometry, move.target.origin, move.target.size);
  if (request) requests_.moveResize(move.window, *request);
  move.stage = Move::Stage::Moving;
  // Asked behind the frame request, so that the answer covers it.
  move.ticket = requests_.askCaughtUp();
  // Notices from leaving the maximized state have set some of these; left standing, they would
  // pass for the answer to the frame request.
  move.configured = move.looked = move.late = move.timedOut = move.dirty = false;
  startTimer(id, move, kAnswerTimeout);
}

void X11WindowService::startTimer(std::uint64_t id, Move& move, Clock::Duration delay) {
  move.timer = clock_.scheduleOnce(delay, [this, id, alive = std::weak_ptr<bool>(alive_)] {
    if (!alive.lock()) return;
    // The move may have finished before its timer fires. The timer ends nothing itself: it marks
    // the move, and check() finishes it or sends it on with a frame read afresh.
    const auto it = moves_.find(id);
    if (it == moves_.end()) return;
    it->second.timedOut = true;
    schedule();
  });
}

std::unique_ptr<Subscription> X11WindowService::subscribeChanges(WindowId window,
                                                                 ChangeHandler handler) {
  const xcb_window_t w = toWindow(window);
  std::optional<X11Windows::Geometry> geometry;
  if (w != XCB_WINDOW_NONE) {
    // Selected before the frame is read: a window that goes after the read sends its
    // DestroyNotify.
    X11Windows::Batch batch(windows_);
    batch.askFrame(w);
    watch(w);
    geometry = windows_.geometry(w);
  }
  if (!geometry) {
    unwatchIfIdle(w);
    // The window is already gone. Its Destroyed is posted, so that the caller has the returned
    // subscription in hand before the handler runs; that subscription has no watch to give up.
    QTimer::singleShot(0, &connection_,
                       [alive = std::weak_ptr<bool>(alive_), handler = std::move(handler)] {
                         if (alive.lock() && handler) handler(WindowChange::Destroyed);
                       });
    return std::make_unique<Subscription>();
  }
  connection_.flush();
  const int id = nextHandler_++;
  // The frame read above is the base for the first report: a window that then goes from x 10 to 20
  // with the same size gives Moved alone.
  watches_[w].watchers[id] = Watcher{std::move(handler), geometry->frame()};
  return std::make_unique<ChangeSubscription>(this, w, id);
}

std::unique_ptr<Subscription> X11WindowService::subscribeFocusChanges(FocusHandler handler) {
  // The starting point for the comparison in check(): a notice that names the window already in
  // front reports nothing. Later handlers share it.
  if (focusHandlers_.empty()) lastFocused_ = windows_.activeWindow();
  const int id = nextHandler_++;
  focusHandlers_[id] = std::move(handler);
  return std::make_unique<FocusSubscription>(this, id);
}

void X11WindowService::onEvent(const xcb_generic_event_t* event) {
  // The mask drops the bit that marks an event sent by a client. Managers send a window such a
  // ConfigureNotify when they move its frame, and it has to count like the server's own.
  switch (event->response_type & 0x7f) {
    case XCB_CONFIGURE_NOTIFY: {
      const xcb_window_t window =
          reinterpret_cast<const xcb_configure_notify_event_t*>(event)->window;
      for (const auto& [client, watch] : watches_) {
        // The notice may name the client or the frame around it; either way it is the client that
        // changed, as watches_ is keyed by clients.
        if (client == window || watch.frame == window) {
          noteChanged(client);
          break;
        }
      }
      break;
    }
    case XCB_PROPERTY_NOTIFY: {
      const auto* p = reinterpret_cast<const xcb_property_notify_event_t*>(event);
      const X11Atoms& atoms = connection_.atoms();
      if (p->window == connection_.root()) {
        if (p->atom == atoms._NET_ACTIVE_WINDOW && !focusHandlers_.empty()) {
          focusChanged_ = true;
          schedule();
        }
      } else if (watches_.count(p->window)) {
        // Any property may be one a fact was read from (size hints, owner): read afresh.
        forget(p->window);
        // New decorations or shadows change the frame without moving the client; a state
        // is what a move out of a maximized one waits for.
        if (p->atom == atoms._NET_FRAME_EXTENTS || p->atom == atoms._GTK_FRAME_EXTENTS ||
            p->atom == atoms._NET_WM_STATE)
          noteChanged(p->window);
      }
      break;
    }
    case XCB_DESTROY_NOTIFY: {
      const xcb_window_t window =
          reinterpret_cast<const xcb_destroy_notify_event_t*>(event)->window;
      forget(window);
      for (auto& [client, watch] : watches_) {
        if (client == window) {
          // Marked and not erased: the loop is still walking watches_, and the handlers are to run
          // from check().
          watch.destroyed = true;
          schedule();
        } else if (watch.frame == window) {
          watch.frame = XCB_WINDOW_NONE;  // reframed: looked up again
          schedule();
        }
      }
      break;
    }
    case XCB_REPARENT_NOTIFY: {
      const xcb_window_t window =
          reinterpret_cast<const xcb_reparent_notify_event_t*>(event)->window;
      const auto it = watches_.find(window);
      if (it == watches_.end()) break;
      // The old frame no longer holds this window, so its notices are given up. Clearing the field
      // makes check() look up the new frame and select its events.
      if (it->second.frame != XCB_WINDOW_NONE && it->second.frame != window)
        connection_.selectEvents(it->second.frame, X11Connection::Watcher::Windows, 0);
      it->second.frame = XCB_WINDOW_NONE;
      noteChanged(window);
      break;
    }
    default:
      break;
  }
}

void X11WindowService::noteChanged(xcb_window_t window) {
  forget(window);
  const auto it = watches_.find(window);
  if (it == watches_.end()) return;
  it->second.changed = true;
  for (auto& [id, move] : moves_) {
    // configured tells that some notice came since the frame was asked for and stays until send()
    // clears it; dirty tells of a notice since the last check() and is cleared by each.
    if (move.window == window) move.configured = move.dirty = true;
  }
  schedule();
}

void X11WindowService::schedule() {
  // However many events come in one turn, they lead to a single check().
  if (scheduled_) return;
  scheduled_ = true;
  QTimer::singleShot(0, &connection_, [this, alive = std::weak_ptr<bool>(alive_)] {
    if (!alive.lock()) return;
    // Cleared before the call, so that whatever check() or its handlers bring about can schedule
    // the next one.
    scheduled_ = false;
    check();
  });
}

void X11WindowService::check() {
  const std::uint32_t caughtUp = requests_.caughtUp();
  // What this turn reads: the windows of the moves that can go on, the windows changed
  // while no move of theirs is under way, the frames to look up again, the focus.
  std::vector<std::uint64_t> ready;
  std::set<xcb_window_t> reading, reframing;
  std::vector<xcb_window_t> destroyed;
  for (auto& [id, move] : moves_) {
    // Answers come in order, so a ticket is covered by any later answer: with question 9 answered,
    // ticket 7 is too.
    const bool answered = move.ticket <= caughtUp;
    // Out of a maximized state: a look once the manager has caught up, another after each
    // notice until the state is gone. A request: a look once the manager has caught up,
    // and when it did not change the window by then, at the next notice.
    const bool go = move.timedOut ||
                    (move.stage == Move::Stage::Leaving ? answered && (!move.looked || move.dirty)
                                                        : (move.late ? move.configured : answered));
    move.dirty = false;
    if (go) {
      // Ids and not references: finish() erases moves, and the handlers it runs may start new
      // ones.
      ready.push_back(id);
      reading.insert(move.window);
    }
  }
  for (auto& [window, watch] : watches_) {
    if (watch.destroyed) {
      destroyed.push_back(window);
      continue;
    }
    if (watch.frame == XCB_WINDOW_NONE) reframing.insert(window);
    // A window on the move keeps its mark, and its watchers hear of the final frame instead of the
    // steps on the way there.
    if (watch.changed && !moving(window)) reading.insert(window);
  }
  const bool focus = focusChanged_ && !focusHandlers_.empty();
  focusChanged_ = false;

  std::map<xcb_window_t, std::optional<X11Windows::Geometry>> geometries;
  std::map<xcb_window_t, std::vector<xcb_atom_t>> states;
  std::map<xcb_window_t, xcb_window_t> frames;
  xcb_window_t active = XCB_WINDOW_NONE;
  std::optional<X11Windows::Owner> activeOwner;
  // Kept until the changes are reported: a handler reads the frame back (position, then
  // size), often while the manager is still at work on it, and gets this turn's answers
  // instead of a round trip per read. An event dispatched meanwhile drops them, as always.
  std::optional<X11Windows::Batch> batch;
  if (!reading.empty() || !reframing.empty() || focus) {
    batch.emplace(windows_);
    // All questions are asked before the first answer is read, so that they share one wait instead
    // of costing a round trip each.
    for (const xcb_window_t w : reading) batch->askFrame(w);
    for (const xcb_window_t w : reframing) batch->askFrame(w);
    if (focus && (active = windows_.activeWindow()) != XCB_WINDOW_NONE) batch->askAbout(active);
    for (const xcb_window_t w : reading) geometries[w] = windows_.geometry(w, nullptr, &states[w]);
    for (const xcb_window_t w : reframing) frames[w] = windows_.topLevel(w);
    if (active != XCB_WINDOW_NONE) activeOwner = windows_.owner(active);
  }

  for (const auto& [window, frame] : frames) {
    const auto it = watches_.find(window);
    if (it == watches_.end() || it->second.frame != XCB_WINDOW_NONE) continue;
    it->second.frame = frame;
    // A window without a frame is its own top level, and the client's selection already covers its
    // structure notices.
    if (frame != window)
      connection_.selectEvents(frame, X11Connection::Watcher::Windows, kFrameNotices);
  }
  bool sent = false;
  for (const std::uint64_t id : ready) {
    const auto it = moves_.find(id);
    if (it == moves_.end()) continue;
    Move& move = it->second;
    const std::optional<X11Windows::Geometry>& geometry = geometries[move.window];
    if (!geometry) {
      finish(id, std::nullopt);
      continue;
    }
    if (move.stage == Move::Stage::Leaving) {
      // Moved once the manager has taken the state off, or has had time enough.
      if (!move.timedOut && requests_.isMaximized(states[move.window])) {
        // From now on a notice has to come before the next look; otherwise each check() would read
        // the window again until the timeout.
        move.looked = true;
        continue;
      }
      send(id, move, *geometry);
      sent = true;
      continue;
    }
    const Rect frame = geometry->frame();
    // Finishes at once when a notice came or the frame already fits: a window that stood on its
    // target may never send one. Otherwise the move turns late, and then a notice or the short
    // timer ends it.
    if (!move.timedOut && !move.late && !move.configured && !inWholePixels(frame, move.target)) {
      // The manager has caught up and not changed the window (yet): a moment for a manager
      // that carries moves out later, then the frame as it is.
      move.late = true;
      startTimer(id, move, kLateChange);
      continue;
    }
    // The handler gets the frame as read, which differs from the target when the manager allowed
    // less, for instance by keeping a minimum size.
    finish(id, frame);
  }
  if (sent) connection_.flush();

  for (const xcb_window_t window : reading) {
    const auto it = watches_.find(window);
    // finish() has already reported the moves that ended above and cleared their mark, so their
    // change is not told twice.
    if (it == watches_.end() || !it->second.changed || moving(window)) continue;
    it->second.changed = false;
    report(window,
           geometries[window] ? std::optional<Rect>(geometries[window]->frame()) : std::nullopt);
  }
  batch.reset();
  for (const xcb_window_t window : destroyed) {
    // Collected first, because finish() erases from moves_. The moves' handlers get no frame, and
    // run before the watchers hear Destroyed.
    std::vector<std::uint64_t> ids;
    for (const auto& [id, move] : moves_) {
      if (move.window == window) ids.push_back(id);
    }
    for (const std::uint64_t id : ids) finish(id, std::nullopt);
    const auto it = watches_.find(window);
    // finish() may have dropped the entry already, when a move was all that kept it.
    if (it == watches_.end()) continue;
    // The server dropped its selections with the window.
    const std::map<int, Watcher> watchers = std::move(it->second.watchers);
    // Erased before the handlers run: one that drops its subscription then finds no entry and
    // leaves the map being walked here alone.
    watches_.erase(it);
    for (const auto& [id, watcher] : watchers) {
      if (watcher.handler) watcher.handler(WindowChange::Destroyed);
    }
  }
  // A moment without an active window keeps lastFocused_, so going from a window to none and back
  // to it reports nothing.
  if (active != XCB_WINDOW_NONE && activeOwner && active != lastFocused_) {
    lastFocused_ = active;
    const std::int32_t number = numberOf(*activeOwner);
    // Walks a copy, since a handler may add or drop subscriptions. One dropped meanwhile is
    // skipped, and one added waits for the next change.
    for (const auto& [id, handler] : std::map<int, FocusHandler>(focusHandlers_)) {
      if (focusHandlers_.count(id)) handler(number);
    }
  }
}

void X11WindowService::finish(std::uint64_t id, const std::optional<Rect>& frame) {
  const auto it = moves_.find(id);
  if (it == moves_.end()) return;
  const xcb_window_t window = it->second.window;
  const FrameHandler done = std::move(it->second.done);
  // Erased before the handler runs, so that the handler can start another move of the same window
  // and moving() below sees that one alone.
  moves_.erase(it);
  if (done) done(frame);
  // The move's echoes, as one change; unless another move of the window began meanwhile.
  if (moving(window)) return;
  const auto watched = watches_.find(window);
  if (watched == watches_.end()) return;
  // The notices of this move are told by the report below; a mark left here would make check()
  // report them again.
  watched->second.changed = false;
  if (!watched->second.destroyed) report(window, frame);
  // Ends the watch if it was there for the move alone.
  unwatchIfIdle(window);
}

void X11WindowService::report(xcb_window_t window, const std::optional<Rect>& frame) {
  if (!frame) return;  // gone: its DestroyNotify tells
  const auto watched = watches_.find(window);
  if (watched == watches_.end()) return;
  std::vector<int> ids;
  for (const auto& [id, watcher] : watched->second.watchers) ids.push_back(id);
  // Each handler may drop any subscription: look each one up again before it runs.
  const auto find = [this, window](int id) -> Watcher* {
    const auto w = watches_.find(window);
    if (w == watches_.end()) return nullptr;
    const auto it = w->second.watchers.find(id);
    return it == w->second.watchers.end() ? nullptr : &it->second;
  };
  for (const int id : ids) {
    Watcher* watcher = find(id);
    if (!watcher) continue;
    // Compared with the frame this watcher was last told of: from 800 x 600 at 0,0 to 640 x 600 at
    // 100,0 gives Moved and then Resized, and a window back where it was gives neither. Without a
    // last frame both count as changed.
    const bool moved = !watcher->last || !(watcher->last->origin == frame->origin);
    const bool resized = !watcher->last || !(watcher->last->size == frame->size);
    watcher->last = frame;
    // A copy, because the handler may drop its own subscription and with it the stored function
    // while it runs. For the same reason the watcher is looked up again before Resized.
    const ChangeHandler handler = watcher->handler;
    if (moved && handler) handler(WindowChange::Moved);
    if (resized && handler && find(id)) handler(WindowChange::Resized);
  }
}

}  // namespace platform::x11
