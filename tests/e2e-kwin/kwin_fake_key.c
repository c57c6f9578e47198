/* kwin_fake_key KEY... : presses the Linux key codes in order and releases them in reverse,
   through KWin's org_kde_kwin_fake_input (allowed when KWin runs with
   KWIN_WAYLAND_NO_PERMISSION_CHECKS=1). kwin_fake_key 56 2 is Alt+1.
   kwin_fake_key - : the same for each line of standard input (key codes separated by
   spaces), answering "ok" once the compositor has the keys; for timing without the start of
   a process per press. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wayland-client.h>

#include "fake-input-client-protocol.h"

static struct org_kde_kwin_fake_input *input;

static void global(void *data, struct wl_registry *registry, uint32_t name, const char *interface,
                   uint32_t version) {
  (void)data;
  if (strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0) {
    input = wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface,
                             version < 4 ? version : 4);
  }
}

static void global_remove(void *data, struct wl_registry *registry, uint32_t name) {
  (void)data;
  (void)registry;
  (void)name;
}

static const struct wl_registry_listener listener = {global, global_remove};

int main(int argc, char **argv) {
  struct wl_display *display = wl_display_connect(NULL);
  if (!display) {
    fprintf(stderr, "kwin_fake_key: no Wayland display\n");
    return 2;
  }
  struct wl_registry *registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &listener, NULL);
  wl_display_roundtrip(display);
  if (!input) {
    fprintf(stderr, "kwin_fake_key: the compositor offers no org_kde_kwin_fake_input\n");
    return 3;
  }
  org_kde_kwin_fake_input_authenticate(input, "paneward-e2e", "end-to-end test key presses");
  if (argc == 2 && strcmp(argv[1], "-") == 0) {
    char line[256];
    while (fgets(line, sizeof line, stdin)) {
      int keys[16];
      int n = 0;
      for (char *word = strtok(line, " \n"); word && n < 16; word = strtok(NULL, " \n")) {
        keys[n++] = atoi(word);
      }
      for (int i = 0; i < n; ++i) org_kde_kwin_fake_input_keyboard_key(input, keys[i], 1);
      for (int i = n - 1; i >= 0; --i) org_kde_kwin_fake_input_keyboard_key(input, keys[i], 0);
      wl_display_roundtrip(display);
      printf("ok\n");
      fflush(stdout);
    }
  } else {
    for (int i = 1; i < argc; ++i) org_kde_kwin_fake_input_keyboard_key(input, atoi(argv[i]), 1);
    for (int i = argc - 1; i >= 1; --i) {
      org_kde_kwin_fake_input_keyboard_key(input, atoi(argv[i]), 0);
    }
    wl_display_roundtrip(display);
  }
  wl_display_disconnect(display);
  return 0;
}
