/*
 * Wraps the XKB requests and event decoding in plain C functions: one subscribes a connection to a
 * device's notices, one sorts an incoming event and copies out its state, and one fetches a name
 * by a blocking round trip.
 */
#include "XkbProtocol.h"

#include <stdlib.h>
#include <xcb/xkb.h>

void xkbSelectNotices(xcb_connection_t* c, uint16_t device) {
  const uint16_t events = XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY |
                          XCB_XKB_EVENT_TYPE_STATE_NOTIFY;
  const uint16_t maps = XCB_XKB_MAP_PART_KEY_TYPES | XCB_XKB_MAP_PART_KEY_SYMS |
                        XCB_XKB_MAP_PART_MODIFIER_MAP | XCB_XKB_MAP_PART_EXPLICIT_COMPONENTS |
                        XCB_XKB_MAP_PART_KEY_ACTIONS | XCB_XKB_MAP_PART_VIRTUAL_MODS |
                        XCB_XKB_MAP_PART_VIRTUAL_MOD_MAP;
  /* With every wanted event in the select-all mask, no per-event details are needed, hence the
     NULL; map notices are narrowed by the two `maps` masks instead. */
  xcb_xkb_select_events(c, device, events, 0, events, maps, maps, NULL);
  const uint32_t autoRepeat = XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT;
  /* The reply is freed unread, and a failed request yields NULL, which free accepts, so failure
     goes unreported. */
  free(xcb_xkb_per_client_flags_reply(
      c, xcb_xkb_per_client_flags(c, device, autoRepeat, autoRepeat, 0, 0, 0), NULL));
}

/* `state` is written only when the result is XkbNoticeState; otherwise it keeps its old contents. */
XkbNoticeKind xkbReadNotice(const xcb_generic_event_t* event, XkbStateNotice* state) {
  /* Every event of the extension carries its own type in the second byte. */
  const uint8_t xkbType = ((const uint8_t*)event)[1];
  if (xkbType == XCB_XKB_NEW_KEYBOARD_NOTIFY || xkbType == XCB_XKB_MAP_NOTIFY)
    return XkbNoticeKeymap;
  if (xkbType != XCB_XKB_STATE_NOTIFY) return XkbNoticeOther;
  const xcb_xkb_state_notify_event_t* s = (const xcb_xkb_state_notify_event_t*)event;
  state->baseMods = s->baseMods;
  state->latchedMods = s->latchedMods;
  state->lockedMods = s->lockedMods;
  state->baseGroup = s->baseGroup;
  state->latchedGroup = s->latchedGroup;
  state->lockedGroup = s->lockedGroup;
  state->group = s->group;
  return XkbNoticeState;
}

xcb_atom_t xkbKeycodesName(xcb_connection_t* c, uint16_t device) {
  xcb_xkb_get_names_reply_t* reply =
      xcb_xkb_get_names_reply(c, xcb_xkb_get_names(c, device, XCB_XKB_NAME_DETAIL_KEYCODES), NULL);
  if (!reply) return XCB_ATOM_NONE;
  /* Unpacking fills only the parts flagged in `which`, so zeroing leaves XCB_ATOM_NONE when the
     key codes name is absent. */
  xcb_xkb_get_names_value_list_t names = {0};
  xcb_xkb_get_names_value_list_unpack(xcb_xkb_get_names_value_list(reply), reply->nTypes,
                                      reply->indicators, reply->virtualMods, reply->groupNames,
                                      reply->nKeys, reply->nKeyAliases, reply->nRadioGroups,
                                      reply->which, &names);
  const xcb_atom_t atom = names.keycodesName;
  free(reply);
  return atom;
}
