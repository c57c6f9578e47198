#pragma once

#include <xcb/xcb.h>

#include <QString>
#include <QStringList>
#include <cstdint>
#include <map>
#include <optional>
#include <tuple>
#include <vector>

#include "geometry/Rect.h"
#include "platform/x11/X11Properties.h"

namespace platform::x11 {

class X11Connection;

// Queries about client windows, batched: every request of a query is sent before the
// first reply is read, and a Batch lets several queries share one round trip.
// The answers a Batch keeps are dropped when the server announces a change (forgetOn)
// and after the owner's own writes (forget).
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
    // WM_NORMAL_HINTS width_inc and height_inc: the client's size steps, 0 for none.
    Size resizeIncrements;
  };

  // Keeps the answers while it lives: the queries made meanwhile ask each question once, and
  // what was asked ahead (askAbout, askFrame) comes with the first reply read. Batches nest.
  class Batch {
   public:
    explicit Batch(X11Windows& windows);
    ~Batch();
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;
    // Sends (unflushed) every question the services ask about `window`: its owner and
    // identity, geometry, decorations, states, hints and parent.
    void askAbout(xcb_window_t window);
    // Sends the questions of geometry() with its states, and of topLevel()'s first step.
    void askFrame(xcb_window_t window);

   private:
    X11Windows& windows_;
  };

  explicit X11Windows(X11Connection& connection);
  ~X11Windows();
  X11Windows(const X11Windows&) = delete;
  X11Windows& operator=(const X11Windows&) = delete;

  // Drops the answers kept (and the replies of questions sent ahead, unread).
  void forget();
  // Drops them when `event` tells of a change to a window: all of them for a change of
  // structure, the answers about that property for a property notice.
  void forgetOn(const xcb_generic_event_t* event);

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
  struct PropertyAnswer {
    xcb_get_property_cookie_t cookie{};
    bool read = false;
    bool badWindow = false;
    std::optional<X11Properties::Value> value;
  };
  struct GeometryAnswer {
    xcb_get_geometry_cookie_t geometry{};
    xcb_translate_coordinates_cookie_t translate{};
    bool read = false;
    bool badWindow = false;
    bool valid = false;
    double x = 0, y = 0, width = 0, height = 0, border = 0;
  };
  struct TreeAnswer {
    xcb_query_tree_cookie_t cookie{};
    bool read = false;
    bool valid = false;
    xcb_window_t parent = XCB_WINDOW_NONE, root = XCB_WINDOW_NONE;
  };
  using PropertyKey = std::tuple<xcb_window_t, xcb_atom_t, xcb_atom_t, std::uint32_t>;

  // Sends the question unless its answer is kept; the answer waits in the slot.
  PropertyAnswer& askProperty(xcb_window_t window, xcb_atom_t property,
                              std::uint32_t maxBytes = X11Properties::kTextLimit,
                              xcb_atom_t type = XCB_ATOM_ANY);
  GeometryAnswer& askGeometry(xcb_window_t window);
  TreeAnswer& askTree(xcb_window_t window);
  const std::optional<X11Properties::Value>& answer(PropertyAnswer& slot,
                                                    bool* badWindow = nullptr);
  const GeometryAnswer& answer(GeometryAnswer& slot);
  const TreeAnswer& answer(TreeAnswer& slot);
  void forgetProperty(xcb_window_t window, xcb_atom_t property);
  // The questions about a window that tracking and writing ask.
  void askAhead(xcb_window_t window);
  // The end of one query: answers are dropped unless a Batch keeps them.
  void done();

  X11Connection& connection_;
  unsigned batches_ = 0;  // Batch objects alive
  std::map<PropertyKey, PropertyAnswer> properties_;
  std::map<xcb_window_t, GeometryAnswer> geometries_;
  std::map<xcb_window_t, TreeAnswer> trees_;
};

}  // namespace platform::x11
