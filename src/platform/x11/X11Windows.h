#pragma once

#include <xcb/xcb.h>

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <vector>

#include "geometry/Rect.h"

namespace platform::x11 {

class X11Connection;

// Queries about client windows, batched: every request of a query is sent before the
// first reply is read.
class X11Windows {
 public:
  // The process a window belongs to: its _NET_WM_PID, else (pid -1) its client leader,
  // else itself.
  struct Owner {
    std::int32_t pid = -1;
    xcb_window_t leader = XCB_WINDOW_NONE;
    bool sameApplication(const Owner& o) const {
      return pid >= 0 ? pid == o.pid : (o.pid < 0 && leader == o.leader);
    }
  };
  struct Extents {
    double left = 0, right = 0, top = 0, bottom = 0;
  };
  struct Geometry {
    Rect client;        // in root coordinates, with the client's border
    double border = 0;  // the client's X border width
    Extents extents;    // the manager's decorations around the client (_NET_FRAME_EXTENTS)
    // The invisible margins (shadows) a client-side decorated window draws inside its own
    // area (_GTK_FRAME_EXTENTS): not part of what the user sees as the window.
    Extents shadow;
    // The visible window: the client without its shadows, with the manager's decorations.
    Rect frame() const {
      return Rect(client.x() + shadow.left - extents.left, client.y() + shadow.top - extents.top,
                  client.width() - shadow.left - shadow.right + extents.left + extents.right,
                  client.height() - shadow.top - shadow.bottom + extents.top + extents.bottom);
    }
  };
  struct Hints {
    bool fixedSize = false;
    bool haveAllowedActions = false;
    bool canMove = true;
    bool canResize = true;
  };

  explicit X11Windows(X11Connection& connection);

  xcb_window_t activeWindow();
  // Managed windows, bottom to top.
  std::vector<xcb_window_t> clientList();
  std::optional<Owner> owner(xcb_window_t window, bool* badWindow = nullptr);
  std::vector<Owner> owners(const std::vector<xcb_window_t>& windows);
  // The frame including decorations and without shadows; none when the window is gone
  // (`badWindow` set).
  // With `states`, the window's _NET_WM_STATE comes in the same round trip.
  std::optional<Geometry> geometry(xcb_window_t window, bool* badWindow = nullptr,
                                   std::vector<xcb_atom_t>* states = nullptr);
  std::optional<Hints> hints(xcb_window_t window, bool* badWindow = nullptr);
  std::vector<xcb_atom_t> states(xcb_window_t window);
  QString title(xcb_window_t window, bool* badWindow = nullptr);
  // WM_CLASS: instance and class (either may be empty).
  QStringList wmClass(xcb_window_t window);
  QString textProperty(xcb_window_t window, xcb_atom_t property);
  // The root child holding the window (the manager's frame, or the window itself).
  xcb_window_t topLevel(xcb_window_t window);

 private:
  X11Connection& connection_;
};

}  // namespace platform::x11
