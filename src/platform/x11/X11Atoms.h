#pragma once

#include <xcb/xcb.h>

namespace platform::x11 {

// The atoms the backend uses, interned once per connection (all requests first, then all
// replies).
#define PANEWARD_X11_ATOMS(X)     \
  X(UTF8_STRING)                  \
  X(WM_CLIENT_LEADER)             \
  X(WM_STATE)                     \
  X(_NET_SUPPORTED)               \
  X(_NET_SUPPORTING_WM_CHECK)     \
  X(_NET_ACTIVE_WINDOW)           \
  X(_NET_CLIENT_LIST)             \
  X(_NET_CLIENT_LIST_STACKING)    \
  X(_NET_WM_PID)                  \
  X(_NET_WM_NAME)                 \
  X(_NET_WM_ICON)                 \
  X(_NET_WM_STATE)                \
  X(_NET_WM_STATE_MAXIMIZED_VERT) \
  X(_NET_WM_STATE_MAXIMIZED_HORZ) \
  X(_NET_WM_STATE_FULLSCREEN)     \
  X(_NET_WM_STATE_SKIP_TASKBAR)   \
  X(_NET_WM_STATE_SKIP_PAGER)     \
  X(_NET_WM_ALLOWED_ACTIONS)      \
  X(_NET_WM_ACTION_MOVE)          \
  X(_NET_WM_ACTION_RESIZE)        \
  X(_NET_FRAME_EXTENTS)           \
  X(_NET_MOVERESIZE_WINDOW)       \
  X(_NET_WM_STRUT)                \
  X(_NET_WM_STRUT_PARTIAL)        \
  X(_NET_WORKAREA)                \
  X(_NET_CURRENT_DESKTOP)         \
  X(_GTK_APPLICATION_ID)          \
  X(_GTK_FRAME_EXTENTS)           \
  X(_KDE_NET_WM_DESKTOP_FILE)     \
  X(EDID)

struct X11Atoms {
#define PANEWARD_X11_ATOM_FIELD(name) xcb_atom_t name = XCB_ATOM_NONE;
  PANEWARD_X11_ATOMS(PANEWARD_X11_ATOM_FIELD)
#undef PANEWARD_X11_ATOM_FIELD

  // Interns every atom; false when the server answered none of them.
  bool intern(xcb_connection_t* connection);
};

}  // namespace platform::x11
