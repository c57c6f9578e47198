/*
 * Rings the X server's bell at its base volume and refuses named sounds.
 */
#include "platform/x11/X11Sounds.h"

#include "platform/x11/X11Connection.h"

namespace platform::x11 {

void X11Sounds::beep() {
  xcb_bell(connection_.xcb(), 0);
  connection_.flush();
}

bool X11Sounds::playSound(const QString&, float) { return false; }

}  // namespace platform::x11
