#pragma once

/* Locks the keyboard's layout group, as a group switch key would. In C: the XKB
 * extension's xcb header names structure members `explicit`, a keyword of C++. */
#include <stdint.h>
#include <xcb/xcb.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Sends the request on `c` (after enabling the extension there); does not wait for it. */
void xkbLockGroup(xcb_connection_t* c, uint8_t group);

#ifdef __cplusplus
}
#endif
