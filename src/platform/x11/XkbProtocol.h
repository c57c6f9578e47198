#pragma once

/* The few requests and events of the XKB extension that X11KeyboardLayout uses, behind
 * plain types. The extension's xcb header names structure members `explicit`, a keyword of
 * C++, so only the C side (XkbProtocol.c) includes it. */
#include <stdint.h>
#include <xcb/xcb.h>

#ifdef __cplusplus
extern "C" {
#endif

/* What an event of the extension tells. */
typedef enum XkbNoticeKind {
  XkbNoticeOther,  /* nothing the layout follows */
  XkbNoticeKeymap, /* a new keyboard or a changed map: read the keymap again */
  XkbNoticeState   /* the modifiers or the group changed */
} XkbNoticeKind;

/* The keyboard's state from a state notice, in the order xkb_state_update_mask takes it,
 * and the effective group. */
typedef struct XkbStateNotice {
  uint8_t baseMods, latchedMods, lockedMods;
  int16_t baseGroup, latchedGroup;
  uint8_t lockedGroup, group;
} XkbStateNotice;

/* Asks for the notices of `device` (a new keyboard, map and state changes) and for
 * detectable auto-repeat: held keys then repeat as presses without releases. Waits for the
 * server's answer to the latter. */
void xkbSelectNotices(xcb_connection_t* c, uint16_t device);

/* What `event`, an event of the extension (its response type is the extension's event
 * base), tells; a state notice's state goes to `state`. */
XkbNoticeKind xkbReadNotice(const xcb_generic_event_t* event, XkbStateNotice* state);

/* The name of the keyboard's key codes ("evdev+aliases(qwerty)"), XCB_ATOM_NONE when the
 * server gives none. */
xcb_atom_t xkbKeycodesName(xcb_connection_t* c, uint16_t device);

#ifdef __cplusplus
}
#endif
