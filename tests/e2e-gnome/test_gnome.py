#!/usr/bin/python3
"""End-to-end flows of the real paneward binary on a private headless GNOME Shell.

Each test class is one session: `paneward setup` installs and enables the extension before
the shell starts, then a Wayland test window and Paneward run in it, and keys are pressed
through the shell's remote-desktop interface. Frames are read back through the test-only
helper extension, never through the agent (which answers Paneward alone).

usage: test_gnome.py PANEWARD [unittest arguments]
"""

import json
import os
import subprocess
import sys
import time
import unittest

import dbus
from gi.repository import GLib

from gnome_session import AGENT, GnomeSession, Keyboard, wait_until

PANEWARD = None
UUID = "paneward@paneward.org"
APPINDICATOR = "ubuntu-appindicators@ubuntu.com"
SCALES = {"alt+1": 1.0, "alt+2": 0.9, "alt+3": 0.8, "alt+4": 0.65}
ACCESS_DENIED = "org.freedesktop.DBus.Error.AccessDenied"


def rect(r):
    return (r["x"], r["y"], r["width"], r["height"])


def state_frame(monitor, scale):
    """A default state's frame: a fraction of what the top bar leaves of the monitor (its work
    area), centred in it."""
    wx, wy, ww, wh = rect(monitor["work"])
    fw, fh = ww * scale, wh * scale
    return (wx + (ww - fw) / 2, wy + (wh - fh) / 2, fw, fh)


def moved(frame, source, target):
    """The move shortcut's frame: the offset from the corner and the size in proportion."""
    sx, sy = target["width"] / source["width"], target["height"] / source["height"]
    x, y, w, h = frame
    return (target["x"] + (x - source["x"]) * sx, target["y"] + (y - source["y"]) * sy,
            w * sx, h * sy)


def near(a, b, tolerance=2):
    return all(abs(p - q) <= tolerance for p, q in zip(a, b))


class Session(unittest.TestCase):
    """A shell with the extension set up by `paneward setup`, a focused test window and
    Paneward running, with the move shortcut Ctrl+Alt+N in its user defaults."""

    start_paneward = True
    set_up_extension = True

    @classmethod
    def setUpClass(cls):
        cls.session = GnomeSession(PANEWARD, cls.__name__.lower()[:12])
        try:
            cls.setup_result = cls.session.run_paneward("setup") if cls.set_up_extension else None
            cls.session.install_test_helper()
            for uuid in getattr(cls, "extra_extensions", []):
                cls.session.enable_extension(uuid)
            config = os.path.join(cls.session.home, ".config/Paneward")
            os.makedirs(config, exist_ok=True)
            with open(os.path.join(config, "Paneward.conf"), "w") as f:
                f.write("[General]\nMoveToNextWindowKeyEventKeyCode=45\n"
                        "MoveToNextWindowKeyEventKeyModifiers=786432\n")
            cls.session.start_shell()
            cls.monitors = cls.session.monitors()
            cls.window = cls.session.start_window()
            cls.keyboard = Keyboard(cls.session.bus)
            cls.paneward = cls.session.launch_paneward() if cls.start_paneward else None
        except BaseException:
            cls.session.stop()
            raise

    @classmethod
    def tearDownClass(cls):
        if getattr(cls, "keyboard", None):
            cls.keyboard.stop()
        cls.session.stop()

    def frame(self):
        return rect(self.session.focused()["frame"])

    def press_and_wait(self, keys, wanted, timeout=5):
        """Presses the keys; true once the focused window's frame is near `wanted`."""
        self.keyboard.press(keys)
        return wait_until(lambda: near(self.frame(), wanted), timeout) is not None

    def expect(self, keys, wanted):
        self.assertTrue(self.press_and_wait(keys, wanted),
                        f"{keys}: frame {self.frame()}, wanted {wanted}")

    def monitor_of_window(self):
        return self.monitors[self.session.focused()["monitor"]]

    def paneward_log(self):
        with open(os.path.join(self.session.dir, "paneward.log"), errors="replace") as f:
            return f.read()


class MainFlows(Session):
    # Each default state on the first monitor (with the top bar), then on the second one,
    # which the move shortcut takes the window to; then back round to the first.
    def test_default_states_on_both_monitors_and_the_move_shortcut(self):
        first, second = self.monitors
        for keys, scale in SCALES.items():
            self.expect(keys, state_frame(first, scale))
        before = self.frame()
        self.expect("ctrl+alt+n", moved(before, first, second))
        for keys, scale in SCALES.items():
            self.expect(keys, state_frame(second, scale))
        before = self.frame()
        self.expect("ctrl+alt+n", moved(before, second, first))
        self.assertIsNone(self.paneward.poll())

    # The scripting command over the bus and `paneward apply` both reach the running one.
    def test_dbus_apply_and_the_apply_command(self):
        first = self.monitor_of_window()
        paneward = dbus.Interface(
            self.session.bus.get_object("org.paneward.Paneward", "/org/paneward/Paneward"),
            "org.paneward.Paneward")
        found = paneward.ApplyWindowStateCommand({"WindowStateName": "Centered Small"})
        self.assertTrue(found)
        self.assertTrue(wait_until(lambda: near(self.frame(), state_frame(first, 0.65)), 5),
                        self.frame())
        result = self.session.run_paneward("apply", "Centered Large")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertTrue(wait_until(lambda: near(self.frame(), state_frame(first, 0.9)), 5),
                        self.frame())
        result = self.session.run_paneward("apply", "No Such State")
        self.assertEqual(result.returncode, 1, result.stderr)

    # `diagnose` shows the extension installed, enabled and running beside Paneward.
    def test_diagnose_shows_the_extension(self):
        result = self.session.run_paneward("diagnose")
        self.assertEqual(result.returncode, 0, result.stderr)
        shells = ", for GNOME 43 44" if self.session.form == "legacy" else ", for GNOME 45 46 47 48"
        for line in (f"GNOME Shell extension: {UUID}", "  installed: ", shells,
                     "  enabled: yes", "  running in the shell: yes", "  Paneward running: yes"):
            self.assertIn(line, result.stdout)

    # Any caller but the owner of org.paneward.Paneward is refused by every method, and
    # the agent's signals do not reach it.
    def test_a_caller_that_is_not_paneward_is_refused(self):
        agent = dbus.Interface(self.session.bus.get_object(*AGENT[:2]), AGENT[2])
        calls = [("GetVersion", ()), ("GetFocused", ()), ("GetMonitors", ()),
                 ("GetWindow", (dbus.UInt64(1),)), ("FocusedWindowOf", (dbus.Int32(1),)),
                 ("MoveResize", (dbus.UInt64(1), 0, 0, 100, 100)),
                 ("Activate", (dbus.UInt64(1),)), ("GrabAccelerator", ("<Alt>0x0a",)),
                 ("UngrabAccelerator", (dbus.UInt32(1),)), ("WatchWindow", (dbus.UInt64(1),)),
                 ("UnwatchWindow", (dbus.UInt64(1),)), ("GetStatusIcon", ()),
                 ("PlacePopover", ()), ("GetModifiers", ())]
        for method, args in calls:
            with self.subTest(method=method):
                with self.assertRaises(dbus.DBusException) as refused:
                    getattr(agent, method)(*args)
                self.assertEqual(refused.exception.get_dbus_name(), ACCESS_DENIED)
        heard = []
        match = self.session.bus.add_signal_receiver(
            lambda *args: heard.append(args), dbus_interface=AGENT[2])
        first = self.monitor_of_window()
        self.expect("alt+3", state_frame(first, 0.8))
        self.expect("alt+4", state_frame(first, 0.65))
        context = GLib.MainContext.default()
        while context.iteration(False):
            pass
        match.remove()
        self.assertEqual(heard, [])


class TopBar(Session):
    def top_bar(self):
        return json.loads(self.session.helper_says("TopBar"))

    def menu(self):
        return json.loads(self.session.helper_says("OpenMenu"))

    # Paneward's icon is in the top bar, its menu is the one Paneward exports (with the
    # pictures of the states, which it fills in as the menu opens), and a state chosen there
    # is applied to the window that has the focus.
    def test_the_icon_and_its_menu(self):
        self.assertTrue(wait_until(lambda: self.top_bar()["icon"], 10), self.top_bar())
        self.assertEqual(self.top_bar()["roles"].count("paneward"), 1)
        labels = {"Centered Large", "Centered Medium", "Centered Small", "Full Screen"}
        entries = wait_until(lambda: (lambda m: m if labels <= {e["label"] for e in m} else None)(
            self.menu()), 10)
        self.assertTrue(entries, self.menu())
        by_label = {e["label"]: e for e in entries}
        for label in labels:
            self.assertTrue(by_label[label]["picture"], label)
        for label in ("Save window position…", "Move to next display", "Quit Paneward"):
            self.assertTrue(by_label[label]["sensitive"], label)
        self.assertFalse(by_label["Alt+Click to edit a shortcut"]["sensitive"])
        first = self.monitor_of_window()
        self.assertTrue(self.session.helper_says("ActivateMenuEntry", "Centered Small"))
        self.assertTrue(wait_until(lambda: near(self.frame(), state_frame(first, 0.65)), 5),
                        self.frame())

    # The save popover opens below the icon, takes a name and a shortcut, and gives the
    # focus back to the window when it closes; the shortcut then puts the window back.
    def test_a_state_saved_through_the_popover_and_applied_by_its_shortcut(self):
        first = self.monitor_of_window()
        self.expect("alt+4", state_frame(first, 0.65))
        saved = self.frame()
        icon = wait_until(lambda: self.top_bar()["icon"], 10)
        self.assertTrue(icon)
        self.assertTrue(wait_until(lambda: any(e["label"] == "Save window position…"
                                               for e in self.menu()), 10))
        self.assertTrue(self.session.helper_says("ActivateMenuEntry", "Save window position…"))
        popover = wait_until(lambda: (lambda f: f if f and f["title"] != "pw-test-window" and
                                      f["pid"] == self.paneward.pid else None)(
            self.session.focused()), 10)
        self.assertTrue(popover, self.session.focused())
        # Below the icon, centred on it as far as the monitor allows.
        place = wait_until(lambda: (lambda f: f if f["y"] == icon["y"] + icon["height"] else None)(
            self.session.focused()["frame"]), 5)
        self.assertTrue(place, self.session.focused())
        centre = icon["x"] + icon["width"] / 2
        wanted_x = min(centre - place["width"] / 2, first["x"] + first["width"] - place["width"])
        self.assertLessEqual(abs(place["x"] - wanted_x), 1, (place, icon))
        self.keyboard.press("ctrl+a")
        self.keyboard.type("Left half")
        for keys in ("tab", "space", "ctrl+alt+k"):
            self.keyboard.press(keys)
            time.sleep(0.1)
        self.keyboard.press("return")
        self.assertTrue(wait_until(lambda: self.session.focused()["title"] == "pw-test-window", 10),
                        self.session.focused())
        self.assertEqual(self.frame(), saved)
        # Saved for the window's application (its Wayland app id: no desktop entry names it).
        states = json.loads(self.session.run_paneward("states", "--json").stdout)
        self.assertEqual([(s["windowStateName"], s["originalWindowRect"])
                          for s in states.get("test_window.py", [])],
                         [("Left half", list(saved))])
        self.expect("alt+1", state_frame(first, 1.0))
        self.expect("ctrl+alt+k", saved)

        # Alt+Click on the state in the menu opens its edit popover: the modifiers are the
        # shell's, as Paneward has no keyboard focus while its menu is open.
        self.assertTrue(wait_until(lambda: any(e["label"] == "Left half" for e in self.menu()), 10),
                        self.menu())
        self.keyboard.hold("alt")
        try:
            self.assertTrue(self.session.helper_says("ActivateMenuEntry", "Left half"))
        finally:
            self.keyboard.hold("alt", False)
        edit = wait_until(lambda: (lambda f: f if f and f["title"] == "Edit window state" else None)(
            self.session.focused()), 10)
        self.assertTrue(edit, self.session.focused())
        self.keyboard.press("escape")
        self.assertTrue(wait_until(lambda: self.session.focused()["title"] == "pw-test-window", 10),
                        self.session.focused())


class WithAppIndicator(Session):
    start_paneward = False

    # Where the AppIndicator extension hosts status-notifier items, it shows Paneward's item,
    # and Paneward's own extension shows none: one icon, not two.
    def test_one_icon_not_two(self):
        if not self.session.shell_has_extension(APPINDICATOR):
            self.skipTest(f"{APPINDICATOR} is not installed for this shell")
        before = set(json.loads(self.session.helper_says("TopBar"))["roles"])
        self.paneward = self.session.launch_paneward()
        added = lambda: set(json.loads(self.session.helper_says("TopBar"))["roles"]) - before
        self.assertTrue(wait_until(added, 10), "no icon came")
        time.sleep(1)
        self.assertEqual(len(added()), 1, added())
        self.assertNotIn("paneward", added())

    @classmethod
    def setUpClass(cls):
        # Enabled before the shell starts, as the test helper and Paneward's extension are.
        cls.extra_extensions = [APPINDICATOR]
        super().setUpClass()


class ExtensionRestart(Session):
    # The extension goes (as on the lock screen) and comes back while Paneward runs: its
    # shortcuts are let go meanwhile, and work again once the two have found each other.
    def test_paneward_and_the_extension_find_each_other_again(self):
        first = self.monitor_of_window()
        self.expect("alt+3", state_frame(first, 0.8))
        extensions = dbus.Interface(
            self.session.bus.get_object("org.gnome.Shell", "/org/gnome/Shell"),
            "org.gnome.Shell.Extensions")
        self.assertTrue(extensions.DisableExtension(UUID))
        self.assertTrue(wait_until(lambda: not self.session.bus.name_has_owner(AGENT[0]), 5))
        # The shell takes the extensions enabled after this one down and up again with it.
        before = wait_until(self.frame)
        self.keyboard.press("alt+4")
        time.sleep(0.5)
        self.assertEqual(wait_until(self.frame), before)
        self.assertTrue(extensions.EnableExtension(UUID))
        self.assertTrue(wait_until(lambda: self.session.bus.name_has_owner(AGENT[0]), 5))
        self.assertTrue(wait_until(lambda: self.press_and_wait("alt+4", state_frame(first, 0.65), 1), 10),
                        self.frame())
        self.assertIsNone(self.paneward.poll())


class PanewardGone(Session):
    # Once Paneward has gone, the extension holds none of its accelerators: another
    # program that takes Paneward's name can grab Alt+1.
    def test_the_extension_lets_go_of_everything_when_paneward_goes(self):
        self.paneward.terminate()
        self.assertEqual(self.paneward.wait(10), 0)
        self.assertTrue(wait_until(
            lambda: not self.session.bus.name_has_owner("org.paneward.Paneward"), 5))
        self.session.bus.request_name("org.paneward.Paneward")
        try:
            agent = dbus.Interface(self.session.bus.get_object(*AGENT[:2]), AGENT[2])
            for accelerator in ("<Alt>0x0a", "<Alt>0x0b", "<Control><Alt>0x39"):
                with self.subTest(accelerator=accelerator):
                    action = agent.GrabAccelerator(accelerator)
                    self.assertNotEqual(action, 0)
                    agent.UngrabAccelerator(action)
        finally:
            self.session.bus.release_name("org.paneward.Paneward")
        # A Paneward started again is served again.
        self.paneward = self.session.launch_paneward()
        self.expect("alt+3", state_frame(self.monitor_of_window(), 0.8))


class WithoutTheExtension(Session):
    set_up_extension = False

    # Started without the extension, Paneward says so and how to fix it, and keeps running.
    def test_paneward_says_what_is_missing_and_keeps_running(self):
        self.assertTrue(wait_until(lambda: "paneward setup" in self.paneward_log(), 10),
                        self.paneward_log())
        self.assertIn("cannot place windows or take its shortcuts on GNOME", self.paneward_log())
        report = self.session.run_paneward("diagnose").stdout
        for line in ("  installed: no", "  enabled: no", "  running in the shell: no",
                     "  Paneward running: yes"):
            self.assertIn(line, report)
        time.sleep(0.5)
        self.assertIsNone(self.paneward.poll())


class Setup(unittest.TestCase):
    """`paneward setup` without a running shell: the files, the setting, again, --remove."""

    def setUp(self):
        self.session = GnomeSession(PANEWARD, "setup")
        self.folder = os.path.join(self.session.home, ".local/share/gnome-shell/extensions", UUID)

    def tearDown(self):
        self.session.stop()

    def enabled(self):
        return self.session.gsettings("get", "org.gnome.shell", "enabled-extensions")

    def test_setup_twice_then_remove(self):
        self.session.gsettings("set", "org.gnome.shell", "enabled-extensions", "['other@x.org']")
        self.session.gsettings("set", "org.gnome.shell", "disabled-extensions", f"['{UUID}']")
        for _ in range(2):
            result = self.session.run_paneward("setup")
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertIn("log out and log in again", result.stdout)
            self.assertEqual(sorted(os.listdir(self.folder)),
                             ["agent.js", "extension.js", "metadata.json", "statusicon.js"])
            self.assertEqual(self.enabled(), f"['other@x.org', '{UUID}']")
            self.assertEqual(self.session.gsettings(
                "get", "org.gnome.shell", "disabled-extensions"), "@as []")
        with open(os.path.join(self.folder, "metadata.json")) as f:
            self.assertEqual(json.load(f)["uuid"], UUID)
        result = self.session.run_paneward("setup", "--remove")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertFalse(os.path.exists(self.folder))
        self.assertEqual(self.enabled(), "['other@x.org']")
        result = self.session.run_paneward("setup", "--remove")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("was not installed", result.stdout)

    def test_nothing_to_set_up_elsewhere(self):
        env = self.session.client_env()
        env["XDG_CURRENT_DESKTOP"] = "KDE"
        result = subprocess.run([PANEWARD, "setup"], env=env, capture_output=True, text=True,
                                timeout=30)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("Nothing to set up", result.stdout)
        self.assertFalse(os.path.exists(self.folder))

    def test_bad_arguments(self):
        result = self.session.run_paneward("setup", "--frobnicate")
        self.assertEqual(result.returncode, 2)
        self.assertIn("usage: paneward setup [--remove]", result.stderr)


if __name__ == "__main__":
    PANEWARD = os.path.abspath(sys.argv.pop(1))
    unittest.main()
