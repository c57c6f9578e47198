/*
 * Negotiates XKB on the connection, then queues a group lock for the caller to flush.
 */
#include "XkbGroupLock.h"

#include <stdlib.h>
#include <xcb/xkb.h>

void xkbLockGroup(xcb_connection_t* c, uint8_t group) {
  free(xcb_xkb_use_extension_reply(c, xcb_xkb_use_extension(c, 1, 0), NULL));
  xcb_xkb_latch_lock_state(c, XCB_XKB_ID_USE_CORE_KBD, 0, 0, 1, group, 0, 0, 0);
}
