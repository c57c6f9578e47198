#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "geometry/Point.h"
#include "geometry/Size.h"
#include "platform/x11/X11Windows.h"

namespace platform::x11 {

class X11Connection;

// The one place that asks the window manager to change other programs' windows: their
// frames (as a pager asks for them), their maximized and full-screen states, and the focus.
//
// It also tells when the manager has handled what was sent before: a configure request for
// an unmapped window of our own is redirected to the manager behind the earlier requests,
// and the ConfigureNotify of that window comes once the manager has got there. What the
// manager changed meanwhile, the windows' own ConfigureNotify included, arrived before it.
class X11WindowRequests {
 public:
  // A frame as the manager is asked for it: x and y place the manager's frame corner
  // (north-west gravity), width and height are the client's inside.
  struct FrameRequest {
    std::int32_t x = 0, y = 0;
    std::uint32_t width = 1, height = 1;
    friend bool operator==(const FrameRequest&, const FrameRequest&) = default;
  };

  explicit X11WindowRequests(X11Connection& connection);
  ~X11WindowRequests();
  X11WindowRequests(const X11WindowRequests&) = delete;
  X11WindowRequests& operator=(const X11WindowRequests&) = delete;

  // The request that leaves the window where and as large as `geometry` has it.
  static FrameRequest unchanged(const X11Windows::Geometry& geometry);
  // `base` with the position and the size that are given replaced by those of a frame as
  // the user sees it (decorations included, shadows not), in the server's whole pixels;
  // none for a position or size that is not finite.
  static std::optional<FrameRequest> withFrame(FrameRequest base,
                                               const X11Windows::Geometry& geometry,
                                               const std::optional<Point>& position,
                                               const std::optional<Size>& size);

  // One request for the whole frame (unflushed): _NET_MOVERESIZE_WINDOW as a pager sends it
  // where the manager takes it, else a configure request of the client.
  void moveResize(xcb_window_t window, const FrameRequest& request);
  // Whether `states` (a window's _NET_WM_STATE) hold a maximized or full-screen state.
  bool isMaximized(const std::vector<xcb_atom_t>& states) const;
  // Asks the manager (unflushed) to take the maximized and full-screen states that `states`
  // hold off the window; false when they hold none.
  bool leaveMaximized(xcb_window_t window, const std::vector<xcb_atom_t>& states);
  // Asks the manager to activate the window as a pager does (source 2), with the server's
  // current time; flushed.
  void activate(xcb_window_t window);

  // Asks the manager (unflushed) to tell when it has handled what was sent before; the
  // number of the question, counting from 1.
  std::uint32_t askCaughtUp();
  // The last question the manager has answered; those before it are answered too.
  std::uint32_t caughtUp() const { return caughtUp_; }
  // Runs in the event pump after each answer.
  void setCaughtUpHandler(std::function<void()> handler) { caughtUpHandler_ = std::move(handler); }
  // Whether `window` is the window of our own that these requests use.
  bool isOwnWindow(xcb_window_t window) const {
    return window != XCB_WINDOW_NONE && window == own_;
  }

  // The server's time now: the stamp of a property change on our own window (a round trip;
  // the events that came meanwhile are handed out).
  xcb_timestamp_t serverTime();

 private:
  void sendToRoot(xcb_window_t window, xcb_atom_t type, const std::uint32_t (&data)[5]);
  xcb_window_t ownWindow();
  void onEvent(const xcb_generic_event_t* event);

  X11Connection& connection_;
  int listener_ = 0;
  // Unmapped, never override-redirect: its configure requests go to the manager.
  xcb_window_t own_ = XCB_WINDOW_NONE;
  std::uint32_t asked_ = 0;
  std::uint32_t caughtUp_ = 0;
  std::function<void()> caughtUpHandler_;
};

}  // namespace platform::x11
