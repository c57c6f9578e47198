/*
 * Finds the system tray by asking the X server who owns the selection named after the connection's
 * screen number, for example _NET_SYSTEM_TRAY_S0 for screen 0. It then describes that owner
 * through a short-lived X11Windows, which reads the title and class. A missing atom, a missing
 * owner or a failed reply gives no host.
 */
#include "platform/x11/X11StatusItem.h"

#include <cstdlib>

#include "platform/x11/X11Connection.h"
#include "platform/x11/X11Windows.h"

namespace platform::x11 {

X11StatusItem::X11StatusItem(X11Connection& connection) : connection_(connection) {}

std::optional<TrayHost> X11StatusItem::trayHost() {
  xcb_connection_t* c = connection_.xcb();
  const QByteArray name = "_NET_SYSTEM_TRAY_S" + QByteArray::number(connection_.screenNumber());
  xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
      c, xcb_intern_atom(c, 1, std::uint16_t(name.size()), name.constData()), nullptr);
  const xcb_atom_t selection = atom ? atom->atom : xcb_atom_t{XCB_ATOM_NONE};
  std::free(atom);
  // Only-if-exists: no atom means nobody ever asked for the selection.
  if (selection == XCB_ATOM_NONE) return std::nullopt;
  xcb_get_selection_owner_reply_t* reply =
      xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr);
  const xcb_window_t owner = reply ? reply->owner : xcb_window_t{XCB_WINDOW_NONE};
  std::free(reply);
  if (owner == XCB_WINDOW_NONE) return std::nullopt;
  X11Windows windows(connection_);
  TrayHost host;
  host.window = owner;
  host.name = windows.title(owner);
  const QStringList wmClass = windows.wmClass(owner);
  // wmClass() pads its list to two entries, so both at() calls stay in range.
  host.instanceName = wmClass.at(0);
  host.className = wmClass.at(1);
  return host;
}

}  // namespace platform::x11
