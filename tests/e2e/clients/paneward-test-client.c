/* A tiny X client for the end-to-end tests: one plain window with chosen hints (no size
 * increments, so frames compare exactly), or a holder of a key grab on the root.
 *
 *   paneward-test-client [--geometry WxH+X+Y] [--class instance,Class] [--title T]
 *                        [--fixed] [--no-pid] [--pid N] [--maximized]
 *                        [--grab KEYCODE:MODMASK] [--hostile KIND]... [--fight]
 *                        [--flood PER_SECOND]
 *
 * Hostile modes, for the tests of what other clients can do to the application:
 *   --hostile KIND  sets a hostile property before the window maps (repeatable): name-huge,
 *                   name-garbage, class-huge, class-garbage, pid-other:N, pid-none,
 *                   pid-garbage, icon-huge, icon-truncated, icon-absurd;
 *   --fight         sizes and places the window back after every change that others make,
 *                   printing "fought" each time;
 *   --flood N       maps and unmaps N windows a second (each shown for one step) instead of
 *                   the plain one, never asking for the focus; prints "flooding".
 *
 * Prints "window 0x..." (or "grabbed"/"refused") on stdout once the server has it, then
 * runs until stdin closes or it is killed. */
#include <poll.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xcb_icccm.h>

static xcb_atom_t atom(xcb_connection_t* c, const char* name) {
  xcb_intern_atom_reply_t* r =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, (uint16_t)strlen(name), name), NULL);
  xcb_atom_t a = r ? r->atom : XCB_ATOM_NONE;
  free(r);
  return a;
}

/* Sets a property of `bytes` bytes from `data`, appended in pieces below the request limit. */
static void setLarge(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property, xcb_atom_t type,
                     uint8_t format, const void* data, size_t bytes) {
  const size_t unit = format / 8u;
  const size_t piece = ((xcb_get_maximum_request_length(c) * 4u - 64u) / unit) * unit;
  size_t done = 0;
  do {
    const size_t n = bytes - done < piece ? bytes - done : piece;
    xcb_change_property(c, done ? XCB_PROP_MODE_APPEND : XCB_PROP_MODE_REPLACE, w, property, type,
                        format, (uint32_t)(n / unit), (const char*)data + done);
    done += n;
  } while (done < bytes);
}

/* Invalid UTF-8, terminal escapes, format directives, line breaks, NULs and lone surrogates. */
static const char kGarbage[] =
    "\xff\xfe\xc3(\x1b[31mred\x1b[0m\x07%s%n%x\r\n\t\0nul\xed\xa0\x80\xf4\x90\x80\x80\x1b]0;t\x07"
    "../../etc/passwd\xc0\xaf$(id)`id`";

static char* filled(size_t bytes) {
  char* b = malloc(bytes);
  for (size_t i = 0; i < bytes; ++i) b[i] = kGarbage[i % (sizeof kGarbage - 1)];
  return b;
}

static void setHostile(xcb_connection_t* c, xcb_window_t w, const char* kind) {
  const size_t huge = 16u << 20; /* 16 MB */
  const xcb_atom_t utf8 = atom(c, "UTF8_STRING");
  if (!strcmp(kind, "name-huge") || !strcmp(kind, "name-garbage")) {
    const size_t n = kind[5] == 'h' ? huge : sizeof kGarbage - 1;
    char* b = filled(n);
    setLarge(c, w, atom(c, "_NET_WM_NAME"), utf8, 8, b, n);
    free(b);
  } else if (!strcmp(kind, "class-huge") || !strcmp(kind, "class-garbage")) {
    const size_t n = kind[6] == 'h' ? huge : sizeof kGarbage - 1; /* no terminating NULs */
    char* b = filled(n);
    setLarge(c, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, b, n);
    free(b);
  } else if (!strncmp(kind, "pid-other:", 10)) {
    uint32_t pid = (uint32_t)strtoul(kind + 10, NULL, 10);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, atom(c, "_NET_WM_PID"), XCB_ATOM_CARDINAL, 32,
                        1, &pid);
  } else if (!strcmp(kind, "pid-none")) {
    uint32_t pid = 0x7ffffff0u; /* above any pid_max */
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, atom(c, "_NET_WM_PID"), XCB_ATOM_CARDINAL, 32,
                        1, &pid);
  } else if (!strcmp(kind, "pid-garbage")) {
    /* Three bytes of the wrong format and type. */
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, atom(c, "_NET_WM_PID"), XCB_ATOM_STRING, 8, 3,
                        "\xff\x01\x02");
  } else if (!strcmp(kind, "icon-huge")) {
    const uint32_t side = 2048; /* 2048 × 2048 + 2 cardinals: 16 MB */
    const size_t n = (size_t)side * side + 2;
    uint32_t* b = malloc(n * 4);
    b[0] = b[1] = side;
    for (size_t i = 2; i < n; ++i) b[i] = (uint32_t)(i * 2654435761u);
    setLarge(c, w, atom(c, "_NET_WM_ICON"), XCB_ATOM_CARDINAL, 32, b, n * 4);
    free(b);
  } else if (!strcmp(kind, "icon-truncated")) {
    uint32_t b[] = {64, 64, 0xff0000ff, 0xff00ff00, 0xffff0000};
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, atom(c, "_NET_WM_ICON"), XCB_ATOM_CARDINAL, 32,
                        5, b);
  } else if (!strcmp(kind, "icon-absurd")) {
    /* Sizes whose product overflows, then one whose area wraps to a small number. */
    uint32_t b[] = {0xffffffffu, 0xffffffffu, 1, 2, 0x10000u, 0x10001u, 3, 4, 0, 0};
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, atom(c, "_NET_WM_ICON"), XCB_ATOM_CARDINAL, 32,
                        10, b);
  } else {
    fprintf(stderr, "unknown hostile kind %s\n", kind);
    exit(2);
  }
}

static void addMs(struct timespec* t, long ms) {
  t->tv_nsec += ms * 1000000L;
  while (t->tv_nsec >= 1000000000L) {
    t->tv_nsec -= 1000000000L;
    ++t->tv_sec;
  }
}

/* Puts the window back to w × h at (x, y) after every change of its size that others make,
 * printing "fought" each time, until stdin closes. */
static void fightMoves(xcb_connection_t* c, xcb_window_t win, int x, int y, unsigned w,
                       unsigned h) {
  struct pollfd fds[2] = {{0, POLLIN, 0}, {xcb_get_file_descriptor(c), POLLIN, 0}};
  for (;;) {
    if (poll(fds, 2, -1) < 0) break;
    if (fds[0].revents) {
      char buf[64];
      if (read(0, buf, sizeof buf) <= 0) break;
    }
    xcb_generic_event_t* e;
    while ((e = xcb_poll_for_event(c))) {
      if ((e->response_type & 0x7f) == XCB_CONFIGURE_NOTIFY) {
        const xcb_configure_notify_event_t* n = (const xcb_configure_notify_event_t*)e;
        if (n->window == win && (n->width != w || n->height != h)) {
          const uint32_t v[] = {(uint32_t)x, (uint32_t)y, w, h};
          xcb_configure_window(c, win,
                               XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                                   XCB_CONFIG_WINDOW_HEIGHT,
                               v);
          xcb_flush(c);
          printf("fought\n");
          fflush(stdout);
        }
      }
      free(e);
    }
    if (xcb_connection_has_error(c)) break;
  }
  xcb_disconnect(c);
  exit(0);
}

/* Maps one small window and unmaps the one before, `perSecond` times a second, until stdin
 * closes. The windows take no input and ask not to be focused. */
static void floodWindows(xcb_connection_t* c, xcb_screen_t* screen, unsigned perSecond) {
  enum { kPool = 64 };
  xcb_window_t pool[kPool];
  const uint32_t noInput[9] = {1, 0}; /* WM_HINTS: InputHint, input false */
  const uint32_t userTime = 0;
  const xcb_atom_t userTimeAtom = atom(c, "_NET_WM_USER_TIME");
  const xcb_atom_t typeAtom = atom(c, "_NET_WM_WINDOW_TYPE");
  const xcb_atom_t notification = atom(c, "_NET_WM_WINDOW_TYPE_NOTIFICATION");
  for (int i = 0; i < kPool; ++i) {
    pool[i] = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, pool[i], screen->root, (int16_t)(1500 + i * 4),
                      (int16_t)(600 + i * 4), 40, 30, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, 0, NULL);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, pool[i], XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32,
                        9, noInput);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, pool[i], userTimeAtom, XCB_ATOM_CARDINAL, 32, 1,
                        &userTime);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, pool[i], XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                        12, "flood\0Flood\0");
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, pool[i], typeAtom, XCB_ATOM_ATOM, 32, 1,
                        &notification);
  }
  const long stepMs = perSecond ? (1000 + perSecond - 1) / perSecond : 1000;
  struct timespec next;
  clock_gettime(CLOCK_MONOTONIC, &next);
  unsigned long steps = 0;
  struct pollfd in = {0, POLLIN, 0};
  for (;;) {
    xcb_unmap_window(c, pool[steps % kPool]);
    xcb_map_window(c, pool[(steps + 1) % kPool]);
    xcb_flush(c);
    ++steps;
    xcb_generic_event_t* e;
    while ((e = xcb_poll_for_event(c))) free(e);
    if (xcb_connection_has_error(c)) break;
    if (poll(&in, 1, 0) > 0) {
      char buf[64];
      if (read(0, buf, sizeof buf) <= 0) break;
    }
    addMs(&next, stepMs);
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, NULL);
  }
  xcb_disconnect(c);
  exit(0);
}

int main(int argc, char** argv) {
  unsigned w = 400, h = 300;
  int x = 100, y = 100;
  const char* cls = "paneward-test-client,PanewardTestClient";
  const char* title = "test window";
  int fixed = 0, noPid = 0, maximized = 0, grabKey = -1;
  unsigned claimedPid = 0; /* --pid: claim another process's id, as one application */
  unsigned grabMods = 0;
  const char* hostile[16];
  int hostileCount = 0, fight = 0;
  unsigned flood = 0;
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
    } else if (!strcmp(argv[i], "--hostile") && i + 1 < argc && hostileCount < 16) {
      hostile[hostileCount++] = argv[++i];
    } else if (!strcmp(argv[i], "--fight")) {
      fight = 1;
    } else if (!strcmp(argv[i], "--flood") && i + 1 < argc) {
      sscanf(argv[++i], "%u", &flood);
    }
  }
  xcb_connection_t* c = xcb_connect(NULL, NULL);
  if (xcb_connection_has_error(c)) return 2;
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;

  if (flood) {
    printf("flooding\n");
    fflush(stdout);
    floodWindows(c, screen, flood);
  } else if (grabKey >= 0) {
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
    xcb_size_hints_t hints;
    memset(&hints, 0, sizeof hints);
    xcb_icccm_size_hints_set_position(&hints, 1, x, y);
    xcb_icccm_size_hints_set_size(&hints, 1, (int32_t)w, (int32_t)h);
    if (fixed) {
      xcb_icccm_size_hints_set_min_size(&hints, (int32_t)w, (int32_t)h);
      xcb_icccm_size_hints_set_max_size(&hints, (int32_t)w, (int32_t)h);
    }
    xcb_icccm_set_wm_normal_hints(c, win, &hints);
    if (maximized) {
      xcb_atom_t states[2] = {atom(c, "_NET_WM_STATE_MAXIMIZED_VERT"),
                              atom(c, "_NET_WM_STATE_MAXIMIZED_HORZ")};
      xcb_change_property(c, XCB_PROP_MODE_REPLACE, win, atom(c, "_NET_WM_STATE"), XCB_ATOM_ATOM,
                          32, 2, states);
    }
    for (int i = 0; i < hostileCount; ++i) setHostile(c, win, hostile[i]);
    xcb_map_window(c, win);
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), NULL));
    printf("window 0x%x\n", win);
    fflush(stdout);
    if (fight) fightMoves(c, win, x, y, w, h);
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
