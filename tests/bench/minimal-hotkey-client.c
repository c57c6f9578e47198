/* The least a hot-key tool can do, as the floor the latency benchmark compares against: it
 * grabs Alt-1 .. Alt-4 on the root window and answers each press with one
 * _NET_MOVERESIZE_WINDOW message for the active window (one round trip to read it), giving
 * its frame 100, 90, 80 or 65 % of the monitor given on the command line, centred. The
 * manager's decorations (LEFT RIGHT TOP BOTTOM, default none) are taken from the frame as
 * Paneward does, so the manager is asked for the same frames.
 *
 *   minimal-hotkey-client X Y WIDTH HEIGHT [LEFT RIGHT TOP BOTTOM]
 *
 * Prints "ready" once every grab is held ("refused" when one is not), then serves presses
 * until stdin closes or it is killed. */
#include <math.h>
#include <poll.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

static xcb_atom_t atom(xcb_connection_t* c, const char* name) {
  xcb_intern_atom_reply_t* r =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, (uint16_t)strlen(name), name), NULL);
  xcb_atom_t a = r ? r->atom : XCB_ATOM_NONE;
  free(r);
  return a;
}

int main(int argc, char** argv) {
  if (argc != 5 && argc != 9) {
    fprintf(stderr, "usage: minimal-hotkey-client X Y WIDTH HEIGHT [LEFT RIGHT TOP BOTTOM]\n");
    return 2;
  }
  const double mx = atof(argv[1]), my = atof(argv[2]), mw = atof(argv[3]), mh = atof(argv[4]);
  const double left = argc == 9 ? atof(argv[5]) : 0, right = argc == 9 ? atof(argv[6]) : 0;
  const double top = argc == 9 ? atof(argv[7]) : 0, bottom = argc == 9 ? atof(argv[8]) : 0;
  static const double kScales[4] = {1.0, 0.9, 0.8, 0.65};

  xcb_connection_t* c = xcb_connect(NULL, NULL);
  if (xcb_connection_has_error(c)) return 2;
  xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  const xcb_atom_t active = atom(c, "_NET_ACTIVE_WINDOW");
  const xcb_atom_t moveResize = atom(c, "_NET_MOVERESIZE_WINDOW");

  xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(c);
  xcb_keycode_t codes[4] = {0};
  int refused = symbols == NULL;
  for (int i = 0; i < 4 && !refused; ++i) {
    xcb_keycode_t* found = xcb_key_symbols_get_keycode(symbols, (xcb_keysym_t)('1' + i));
    codes[i] = found ? found[0] : 0;
    free(found);
    xcb_generic_error_t* e =
        codes[i]
            ? xcb_request_check(c, xcb_grab_key_checked(c, 1, root, XCB_MOD_MASK_1, codes[i],
                                                        XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC))
            : NULL;
    refused = codes[i] == 0 || e != NULL;
    free(e);
  }
  if (symbols) xcb_key_symbols_free(symbols);
  printf("%s\n", refused ? "refused" : "ready");
  fflush(stdout);
  if (refused) return 1;

  struct pollfd fds[2] = {{0, POLLIN, 0}, {xcb_get_file_descriptor(c), POLLIN, 0}};
  for (;;) {
    if (poll(fds, 2, -1) < 0) break;
    if (fds[0].revents) {
      char buf[64];
      if (read(0, buf, sizeof buf) <= 0) break;
    }
    xcb_generic_event_t* event;
    while ((event = xcb_poll_for_event(c))) {
      if ((event->response_type & 0x7f) == XCB_KEY_PRESS) {
        const xcb_keycode_t key = ((xcb_key_press_event_t*)event)->detail;
        for (int i = 0; i < 4; ++i) {
          if (key != codes[i]) continue;
          xcb_get_property_reply_t* p = xcb_get_property_reply(
              c, xcb_get_property(c, 0, root, active, XCB_ATOM_WINDOW, 0, 1), NULL);
          const xcb_window_t target = p && xcb_get_property_value_length(p) == 4
                                          ? *(xcb_window_t*)xcb_get_property_value(p)
                                          : XCB_WINDOW_NONE;
          free(p);
          if (target == XCB_WINDOW_NONE) break;
          const double w = mw * kScales[i], h = mh * kScales[i];
          xcb_client_message_event_t m;
          memset(&m, 0, sizeof m);
          m.response_type = XCB_CLIENT_MESSAGE;
          m.format = 32;
          m.window = target;
          m.type = moveResize;
          /* North-west gravity, x y width height present, from a pager. */
          m.data.data32[0] = 1 | (0xf << 8) | (2 << 12);
          m.data.data32[1] = (uint32_t)lround(mx + (mw - w) / 2);
          m.data.data32[2] = (uint32_t)lround(my + (mh - h) / 2);
          m.data.data32[3] = (uint32_t)lround(w - left - right);
          m.data.data32[4] = (uint32_t)lround(h - top - bottom);
          xcb_send_event(c, 0, root,
                         XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                         (const char*)&m);
          xcb_flush(c);
        }
      }
      free(event);
    }
    if (xcb_connection_has_error(c)) break;
  }
  xcb_disconnect(c);
  return 0;
}
