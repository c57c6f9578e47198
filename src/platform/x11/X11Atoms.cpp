/*
 * Resolves the names of the shared atom list to the server's numbers in about one round trip,
 * since no reply is awaited before the last request is queued.
 */
#include "platform/x11/X11Atoms.h"

#include <cstdlib>
#include <cstring>

namespace platform::x11 {

bool X11Atoms::intern(xcb_connection_t* connection) {
  struct Pending {
    xcb_atom_t* field;
    xcb_intern_atom_cookie_t cookie;
  };
  Pending pending[] = {
#define PANEWARD_X11_ATOM_REQUEST(name) /* NOLINTNEXTLINE(bugprone-macro-parentheses) */ \
  {&name, xcb_intern_atom(connection, 0, std::strlen(#name), #name)},
      PANEWARD_X11_ATOMS(PANEWARD_X11_ATOM_REQUEST)
#undef PANEWARD_X11_ATOM_REQUEST
  };
  bool any = false;
  for (Pending& p : pending) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, p.cookie, nullptr);
    // A request without a reply leaves its field as it was, XCB_ATOM_NONE at first.
    if (reply) {
      *p.field = reply->atom;
      any = true;
      std::free(reply);
    }
  }
  return any;
}

}  // namespace platform::x11
