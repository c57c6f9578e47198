#pragma once

#include <xcb/xcb.h>

#include <QString>
#include <cstdint>
#include <map>
#include <memory>

// The move-resize requests that reach the window manager, seen as it sees them: a
// connection of the test's own listens on the root, where a client sends its
// _NET_MOVERESIZE_WINDOW message. It tells when a client has answered a press, apart from
// when the manager carries the answer out.
class MoveResizeWatch {
 public:
  // None when the display cannot be reached.
  static std::unique_ptr<MoveResizeWatch> open(const QString& display);
  ~MoveResizeWatch();
  MoveResizeWatch(const MoveResizeWatch&) = delete;
  MoveResizeWatch& operator=(const MoveResizeWatch&) = delete;

  // Forgets the requests seen so far.
  void clear();
  // Reads what has arrived: whether a request for `window` came since the last clear().
  bool requested(std::uint32_t window);
  // Reads what has arrived: how many requests for `window` came since the last clear().
  int requests(std::uint32_t window);

 private:
  MoveResizeWatch(xcb_connection_t* connection, xcb_atom_t moveResize);
  void read();

  xcb_connection_t* connection_;
  xcb_atom_t moveResize_;
  std::map<std::uint32_t, int> requested_;
};
