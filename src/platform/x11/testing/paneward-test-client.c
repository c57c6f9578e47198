/* A tiny X client for the end-to-end tests: one plain window with chosen hints (no size
 * increments, so frames compare exactly), or a holder of a key grab on the root.
 *
 *   paneward-test-client [--geometry WxH+X+Y] [--class instance,Class] [--title T]
 *                        [--fixed] [--no-pid] [--pid N] [--maximized]
 *                        [--grab KEYCODE:MODMASK]
 *
 * Prints "window 0x..." (or "grabbed"/"refused") on stdout once the server has it, then
 * runs until stdin closes or it is killed. */
#include <poll.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <xcb/xcb.h>

static xcb_atom_t atom(xcb_connection_t* c, const char* name) {
  xcb_intern_atom_reply_t* r =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, (uint16_t)strlen(name), name), NULL);
  xcb_atom_t a = r ? r->atom : XCB_ATOM_NONE;
  free(r);
  return a;
}

int main(int argc, char** argv) {
  unsigned w = 400, h = 300;
  int x = 100, y = 100;
  const char* cls = "paneward-test-client,PanewardTestClient";
  const char* title = "test window";
  int fixed = 0, noPid = 0, maximized = 0, grabKey = -1;
  unsigned claimedPid = 0; /* --pid: claim another process's id, as one application */
  unsigned grabMods = 0;
  for (int i = 1; i < argc; ++i) {
    if (!strcmp(argv[i], "--geometry") && i + 1 < argc) {
      sscanf(argv[++i], "%ux%u+%d+%d", &w, &h, &x, &y);
    } else if (!strcmp(argv[i], "--class") && i + 1 < argc) {
      cls = argv[++i];
    } else if (!strcmp(argv[i], "--title") && i + 1 < argc) {
      title = argv[++i];
    } else if (!strcmp(argv[i], "--fixed")) {
      fixed = 1;
    } else if (!strcmp(argv[i], "--no-pid")) {
      noPid = 1;
    } else if (!strcmp(argv[i], "--pid") && i + 1 < argc) {
      sscanf(argv[++i], "%u", &claimedPid);
    } else if (!strcmp(argv[i], "--maximized")) {
      maximized = 1;
    } else if (!strcmp(argv[i], "--grab") && i + 1 < argc) {
      sscanf(argv[++i], "%d:%u", &grabKey, &grabMods);
    }
  }
  xcb_connection_t* c = xcb_connect(NULL, NULL);
  if (xcb_connection_has_error(c)) return 2;
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;

  if (grabKey >= 0) {
    xcb_generic_error_t* e = xcb_request_check(
        c, xcb_grab_key_checked(c, 1, screen->root, (uint16_t)grabMods, (xcb_keycode_t)grabKey,
                                XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    printf("%s\n", e ? "refused" : "grabbed");
    free(e);
  } else {
    xcb_window_t win = xcb_generate_id(c);
    uint32_t values[] = {screen->white_pixel, XCB_EVENT_MASK_STRUCTURE_NOTIFY};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, win, screen->root, (int16_t)x, (int16_t)y,
                      (uint16_t)w, (uint16_t)h, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
    char classBuf[512];
    snprintf(classBuf, sizeof classBuf, "%s", cls);
    size_t len = strlen(classBuf);
    char* comma = strchr(classBuf, ',');
    if (comma) *comma = '\0';
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, win, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                        (uint32_t)len + 1, classBuf);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, win, atom(c, "_NET_WM_NAME"),
                        atom(c, "UTF8_STRING"), 8, (uint32_t)strlen(title), title);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, win, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        (uint32_t)strlen(title), title);
    if (!noPid) {
      uint32_t pid = claimedPid ? claimedPid : (uint32_t)getpid();
      xcb_change_property(c, XCB_PROP_MODE_REPLACE, win, atom(c, "_NET_WM_PID"), XCB_ATOM_CARDINAL,
                          32, 1, &pid);
    }
    /* WM_NORMAL_HINTS: user position and size, and for --fixed equal minimum and maximum. */
    uint32_t hints[18] = {0};
    hints[0] = 1 | 2; /* USPosition | USSize */
    hints[1] = (uint32_t)x;
    hints[2] = (uint32_t)y;
    hints[3] = w;
    hints[4] = h;
    if (fixed) {
      hints[0] |= 16 | 32;
      hints[5] = hints[7] = w;
      hints[6] = hints[8] = h;
    }
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, win, XCB_ATOM_WM_NORMAL_HINTS,
                        XCB_ATOM_WM_SIZE_HINTS, 32, 18, hints);
    if (maximized) {
      xcb_atom_t states[2] = {atom(c, "_NET_WM_STATE_MAXIMIZED_VERT"),
                              atom(c, "_NET_WM_STATE_MAXIMIZED_HORZ")};
      xcb_change_property(c, XCB_PROP_MODE_REPLACE, win, atom(c, "_NET_WM_STATE"), XCB_ATOM_ATOM,
                          32, 2, states);
    }
    xcb_map_window(c, win);
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), NULL));
    printf("window 0x%x\n", win);
  }
  fflush(stdout);

  /* Stay until stdin closes; answer nothing, just keep the connection. */
  struct pollfd fds[2] = {{0, POLLIN, 0}, {xcb_get_file_descriptor(c), POLLIN, 0}};
  for (;;) {
    if (poll(fds, 2, -1) < 0) break;
    if (fds[0].revents) {
      char buf[64];
      if (read(0, buf, sizeof buf) <= 0) break;
    }
    if (fds[1].revents) {
      xcb_generic_event_t* e;
      while ((e = xcb_poll_for_event(c))) free(e);
      if (xcb_connection_has_error(c)) break;
    }
  }
  xcb_disconnect(c);
  return 0;
}
