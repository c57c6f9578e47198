#pragma once

#include <xcb/xcb.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "platform/Clock.h"
#include "platform/WindowService.h"
#include "platform/x11/X11Windows.h"

namespace platform::x11 {

class X11Connection;
class X11Displays;
class X11WindowRequests;
class X11Workspace;

// Other programs' windows on X11, through the window manager's conventions: the front
// application owns the active window (its identity and name are the workspace's), a frame
// is the client's box with the manager's decorations and without the shadows a client-side
// decorated window draws, and frames are asked of the manager as a pager asks for them.
//
// moveResize sends one request. A maximized or full-screen window is asked to leave that
// state first, and the request waits, on the loop, until the manager has answered or a
// short time has passed. The answer is the frame the window has once the manager has handled
// the request (X11WindowRequests tells when), or the frame when that takes too long. While
// a move is under way its window's notices are its echoes: the change handlers hear of them
// once, when it is done, as a change to the frame it got, not of the frames in between.
//
// Notices are only noted in the event pump; the frames they concern are read on the next
// turn of the loop, all in one batch (under a flood of windows, a read per notice stalled
// the presses waiting behind it).
class X11WindowService : public WindowService {
 public:
  // How long a move waits for the manager to leave a maximized state, to answer the request,
  // and, once it has caught up without changing the window yet, for a change after all.
  static constexpr Clock::Duration kLeaveTimeout{500};
  static constexpr Clock::Duration kAnswerTimeout{1000};
  static constexpr Clock::Duration kLateChange{150};

  X11WindowService(X11Connection& connection, X11Windows& windows, X11Workspace& workspace,
                   X11Displays& displays, X11WindowRequests& requests, Clock& clock);
  ~X11WindowService() override;
  X11WindowService(const X11WindowService&) = delete;
  X11WindowService& operator=(const X11WindowService&) = delete;

  // No trust gate on X11.
  bool isTrusted() override { return true; }
  // X11 asks nothing of the user: every client may move the others.
  bool requestTrust() override { return true; }
  std::optional<FrontApplication> frontApplication() override;
  std::optional<WindowId> focusedWindow(std::int32_t processIdentifier) override;
  bool isRunning(std::int32_t processIdentifier) override;
  // The active window's owner, identity, geometry and hints in one round trip when the focus
  // is where the last snapshot found it (asked on that guess), two otherwise; the displays'
  // first questions go in the same burst.
  FocusSnapshot focusSnapshot() override;

  bool exists(WindowId window) override;
  // The window's _NET_WM_PID; -1 for a window without one.
  std::int32_t processOf(WindowId window) override;
  std::optional<QString> title(WindowId window) override;
  std::optional<Rect> frame(WindowId window) override;
  // Unless _NET_WM_ALLOWED_ACTIONS says otherwise; a window whose WM_NORMAL_HINTS set equal
  // minimum and maximum sizes cannot be resized.
  bool canMove(WindowId window) override;
  bool canResize(WindowId window) override;
  Size resizeIncrements(WindowId window) override;

  void moveResize(WindowId window, const Rect& frame, FrameHandler done) override;
  bool activate(WindowId window) override;

  std::unique_ptr<Subscription> subscribeChanges(WindowId window, ChangeHandler handler) override;
  std::unique_ptr<Subscription> subscribeFocusChanges(FocusHandler handler) override;

 private:
  class ChangeSubscription;
  class FocusSubscription;

  // One change handler of a window, with the frame it last heard of.
  struct Watcher {
    ChangeHandler handler;
    std::optional<Rect> last;
  };
  // A window whose notices we select: for its change handlers, or while it is being moved.
  struct Watch {
    xcb_window_t frame = XCB_WINDOW_NONE;  // the root child holding it; none: look again
    std::map<int, Watcher> watchers;
    bool changed = false;    // a notice since the frame was last read
    bool destroyed = false;  // its DestroyNotify came
  };
  struct Move {
    xcb_window_t window = XCB_WINDOW_NONE;
    Rect target;
    FrameHandler done;
    enum class Stage { Leaving, Moving } stage = Stage::Moving;
    std::uint32_t ticket = 0;  // the catch-up question asked after the request
    bool configured = false;   // a notice of the window came since the request
    bool looked = false;       // leaving: looked once the manager had caught up
    bool late = false;         // caught up without a change of the window: waiting a moment
    bool timedOut = false;
    bool dirty = false;  // something came that it waits for
    std::unique_ptr<Subscription> timer;
  };

  static xcb_window_t toWindow(WindowId window);
  // The application that owns `window`, as the workspace names it.
  std::optional<FrontApplication> applicationOf(xcb_window_t window);
  // Selects the notices of `window` and of its frame, unless they are selected already.
  Watch& watch(xcb_window_t window);
  // Stops selecting them once no handler and no move needs them.
  void unwatchIfIdle(xcb_window_t window);
  bool moving(xcb_window_t window) const;
  // Sends the request of `move` for the window as `geometry` has it, and waits for its answer.
  void send(std::uint64_t id, Move& move, const X11Windows::Geometry& geometry);
  void startTimer(std::uint64_t id, Move& move, Clock::Duration delay);
  void finish(std::uint64_t id, const std::optional<Rect>& frame);
  // Tells the window's handlers how `frame` differs from what each heard of last.
  void report(xcb_window_t window, const std::optional<Rect>& frame);
  void onEvent(const xcb_generic_event_t* event);
  void noteChanged(xcb_window_t window);
  void schedule();
  // The turn's work: frames read in one batch, moves advanced, changes and focus told.
  void check();
  void postDone(FrameHandler done, std::optional<Rect> frame);

  X11Connection& connection_;
  X11Windows& windows_;
  X11Workspace& workspace_;
  X11Displays& displays_;
  X11WindowRequests& requests_;
  Clock& clock_;
  int listener_ = 0;
  bool scheduled_ = false;
  std::map<xcb_window_t, Watch> watches_;
  std::map<std::uint64_t, Move> moves_;
  std::uint64_t nextMove_ = 1;
  int nextHandler_ = 1;
  std::map<int, FocusHandler> focusHandlers_;
  bool focusChanged_ = false;
  xcb_window_t lastFocused_ = XCB_WINDOW_NONE;
  // The active window of the last snapshot: the next one asks about it at once.
  xcb_window_t lastSnapshot_ = XCB_WINDOW_NONE;
  // What is known of a window: the queries of a press (its frame, owner, size steps, whether
  // it can move) ask the server once. A watched window's facts are dropped at each of its
  // notices and requests, the others' at the end of the turn of the loop.
  // Each kind is asked for when first wanted.
  struct Facts {
    std::optional<std::optional<X11Windows::Geometry>> geometry;
    std::optional<std::optional<X11Windows::Owner>> owner;
    std::optional<std::optional<X11Windows::Hints>> hints;
  };
  Facts& factsOf(xcb_window_t window);
  const std::optional<X11Windows::Geometry>& geometryOf(xcb_window_t window);
  const std::optional<X11Windows::Owner>& ownerOf(xcb_window_t window);
  const std::optional<X11Windows::Hints>& hintsOf(xcb_window_t window);
  void forget(xcb_window_t window);
  std::map<xcb_window_t, Facts> facts_;
  bool factsDropScheduled_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace platform::x11
