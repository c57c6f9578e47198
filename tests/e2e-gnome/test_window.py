#!/usr/bin/python3
"""A plain Wayland window that takes any size: the window the GNOME suite moves."""
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import Gtk  # noqa: E402

window = Gtk.Window(title=sys.argv[1] if len(sys.argv) > 1 else "pw-test-window")
window.set_default_size(500, 400)
window.connect("destroy", Gtk.main_quit)
window.show_all()
Gtk.main()
