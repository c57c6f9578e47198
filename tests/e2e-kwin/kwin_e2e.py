#!/usr/bin/python3
"""Paneward in a headless KWin: Wayland with two 1920 x 1080 outputs side by side, Xwayland on
a display of the suite's choosing, a private session bus with a stand-in status-notifier
watcher, keys through KWin's fake-input protocol. The windows' frames are read back through a
KWin script of the suite's own, which reports to a bus object served here.

Environment (set by CTest): PANEWARD_BINARY, KWIN_FAKE_KEY, KWIN_QT_PROBE, KWIN_WAYLAND.
"""

import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

HERE = os.path.dirname(os.path.abspath(__file__))
PANEWARD = os.environ.get("PANEWARD_BINARY", "")
FAKE_KEY = os.environ.get("KWIN_FAKE_KEY", "")
QT_PROBE = os.environ.get("KWIN_QT_PROBE", "")
KWIN = os.environ.get("KWIN_WAYLAND", "/usr/bin/kwin_wayland")

OUTPUTS = [(0, 0, 1920, 1080), (1920, 0, 1920, 1080)]
# Alt+1 .. Alt+4: "Full Screen", "Centered Large", "Centered Medium", "Centered Small".
DEFAULTS = [(2, 1.0), (3, 0.9), (4, 0.8), (5, 0.65)]
KEY_ALT, KEY_CTRL, KEY_N = 56, 29, 49
# The move shortcut in the user defaults: Ctrl+Alt+N (key code 45, Control and Option).
MOVE_KEY_CODE, MOVE_MODIFIERS = 45, 0xC0000

PROBE_SERVICE = "org.paneward.E2e"
PROBE_SCRIPT = """
var list = workspace.windowList ? workspace.windowList() : workspace.clientList();
var active = workspace.activeWindow !== undefined ? workspace.activeWindow : workspace.activeClient;
var out = [];
for (var i = 0; i < list.length; ++i) {
  var w = list[i];
  if (!(w.normalWindow || w.dialog)) continue;
  var g = w.frameGeometry;
  out.push({caption: String(w.caption), pid: w.pid, resourceClass: String(w.resourceClass),
            active: w === active, frame: [g.x, g.y, g.width, g.height]});
}
%s
callDBus("org.paneward.E2e", "/e2e", "org.paneward.E2e", "report", JSON.stringify(out));
"""

dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)


def centred(output, scale):
    x, y, w, h = output
    sw, sh = w * scale, h * scale
    return (x + (w - sw) / 2, y + (h - sh) / 2, sw, sh)


def near(actual, wanted, cell):
    """The position to the pixel; the size within one size step below the one asked for. A
    terminal on KWin 6 rounds its cells up by a few pixels (weston-terminal: 1921 x 1083 for
    1920 x 1080), which a client of size steps may."""
    ax, ay, aw, ah = actual
    wx, wy, ww, wh = wanted
    over = 1 if cell <= 1 else 4
    size = lambda got, want: want - cell - 1 < got <= want + over
    return (abs(ax - wx) <= 1 and abs(ay - wy) <= 1 and size(aw, ww) and size(ah, wh))


class ProbeTimeout(Exception):
    pass


class Receiver(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, "/e2e")
        self.reports = []
        self.changes = []  # (arrival time, report) from a resident watching script

    @dbus.service.method(PROBE_SERVICE, in_signature="s", out_signature="")
    def report(self, text):
        self.reports.append(json.loads(text))

    @dbus.service.method(PROBE_SERVICE, in_signature="s", out_signature="")
    def changed(self, text):
        self.changes.append((time.monotonic(), json.loads(text)))


class Desktop:
    """One headless KWin session with its own home, runtime folder and bus."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="paneward-kwin-")
        self.home = os.path.join(self.root, "home")
        self.runtime = os.path.join(self.root, "run")
        os.makedirs(self.home)
        os.makedirs(self.runtime, mode=0o700)
        self.processes = []
        self.probes = 0
        self.kwin = None
        self.socket_name = "wayland-pw-%d" % os.getpid()
        self.env = {k: v for k, v in os.environ.items()
                    if k not in ("DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS",
                                 "XDG_SESSION_TYPE", "QT_QPA_PLATFORM", "XAUTHORITY")}
        self.env.update(HOME=self.home, XDG_RUNTIME_DIR=self.runtime,
                        XDG_CONFIG_HOME=os.path.join(self.home, ".config"),
                        XDG_DATA_HOME=os.path.join(self.home, ".local/share"),
                        XDG_CACHE_HOME=os.path.join(self.home, ".cache"))
        # The bus first, with the home and runtime folder set: what it activates stays inside.
        self.bus_daemon = subprocess.Popen(
            ["dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address"],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=self.env, cwd=self.home,
            start_new_session=True)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = self.bus_daemon.stdout.readline().decode().strip()
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = self.env["DBUS_SESSION_BUS_ADDRESS"]
        self.bus = dbus.bus.BusConnection(self.env["DBUS_SESSION_BUS_ADDRESS"])
        self.receiver_name = dbus.service.BusName(PROBE_SERVICE, self.bus)
        self.receiver = Receiver(self.bus)
        # kwin_wayland carries a file capability this sandbox may not grant: a plain copy runs.
        self.kwin_binary = os.path.join(self.root, "kwin_wayland")
        shutil.copy(KWIN, self.kwin_binary)
        self.display, self.x_sockets = self.bind_x_display()
        self.kwin_log = open(os.path.join(self.root, "kwin.log"), "ab")
        self.env["DISPLAY"] = ":%d" % self.display
        self.start_kwin()
        self.spawn(["/usr/bin/python3", os.path.join(HERE, "sn_watcher.py")])
        self.wait_for(lambda: self.has_name("org.kde.StatusNotifierWatcher"), "tray watcher")
        self.env.update(WAYLAND_DISPLAY=self.socket_name, XDG_SESSION_TYPE="wayland")

    def bind_x_display(self):
        """A free X display: its abstract socket is bound first, which fails at once when a
        server in any namespace has the number, then its file socket."""
        for number in range(140, 240):
            abstract = socket.socket(socket.AF_UNIX)
            try:
                abstract.bind("\0/tmp/.X11-unix/X%d" % number)
            except OSError:
                abstract.close()
                continue
            path = "/tmp/.X11-unix/X%d" % number
            if os.path.exists(path) or os.path.exists("/tmp/.X%d-lock" % number):
                abstract.close()
                continue
            os.makedirs("/tmp/.X11-unix", mode=0o1777, exist_ok=True)
            filed = socket.socket(socket.AF_UNIX)
            filed.bind(path)
            for s in (abstract, filed):
                s.listen(16)
                os.set_inheritable(s.fileno(), True)
            return number, (filed, abstract)
        raise RuntimeError("no free X display number")

    def start_kwin(self):
        env = dict(self.env, KWIN_WAYLAND_NO_PERMISSION_CHECKS="1", QT_QPA_PLATFORM="offscreen")
        env.pop("DISPLAY", None)
        fds = [s.fileno() for s in self.x_sockets]
        self.kwin = subprocess.Popen(
            [self.kwin_binary, "--virtual", "--width", "1920", "--height", "1080",
             "--output-count", "2", "--socket", self.socket_name, "--no-lockscreen",
             "--xwayland", "--xwayland-display", ":%d" % self.display,
             "--xwayland-fd", str(fds[0]), "--xwayland-fd", str(fds[1])],
            env=env, pass_fds=fds, stdout=subprocess.DEVNULL, stderr=self.kwin_log)
        self.wait_for(lambda: self.has_name("org.kde.KWin"), "KWin on the bus", 20)
        # Scripting is served a little later. Probe scripts loaded right after the name came
        # never reported on KWin 6.3 (nor later ones in that run): the suite waits a moment.
        self.wait_for(lambda: self.scripting().isScriptLoaded("none") is not None,
                      "KWin's scripting", 20)
        self.pump(1.0)

    def stop_kwin(self):
        self.kwin.terminate()
        self.kwin.wait(10)
        self.wait_for(lambda: not self.has_name("org.kde.KWin"), "KWin gone", 10)

    def version(self):
        info = dbus.Interface(self.bus.get_object("org.kde.KWin", "/KWin", introspect=False),
                              "org.kde.KWin").supportInformation()
        for line in str(info).splitlines():
            if line.startswith("KWin version:"):
                return line.split(":", 1)[1].strip()
        return "?"

    def has_name(self, name):
        return bool(self.bus.name_has_owner(name))

    def spawn(self, args, **extra):
        env = dict(self.env, **extra)
        p = subprocess.Popen(args, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.processes.append(p)
        return p

    def pump(self, seconds):
        context = GLib.MainContext.default()
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            while context.pending():
                context.iteration(False)
            time.sleep(0.005)

    def wait_for(self, condition, what, seconds=10, interval=0.05):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            try:
                if condition():
                    return
            except (dbus.DBusException, ProbeTimeout):
                pass  # a compositor just started has not served everything yet
            self.pump(interval)
        raise AssertionError("timed out waiting for " + what)

    def scripting(self):
        return dbus.Interface(self.bus.get_object("org.kde.KWin", "/Scripting", introspect=False),
                              "org.kde.kwin.Scripting")

    def load_script(self, name, source):
        """Loads and runs a script that stays (until the compositor ends)."""
        path = os.path.join(self.root, name + ".js")
        with open(path, "w") as f:
            f.write(source)
        number = self.scripting().loadScript(path, name, signature="ss")
        if number < 0:
            raise ProbeTimeout("KWin did not load " + name)
        for obj in ("/Scripting/Script%d" % number, "/%d" % number):
            try:
                dbus.Interface(self.bus.get_object("org.kde.KWin", obj, introspect=False),
                               "org.kde.kwin.Script").run()
                return
            except dbus.DBusException:
                continue
        raise ProbeTimeout("KWin did not run " + name)

    def run_script(self, source, extra=""):
        """Loads a one-shot script and returns what it reported. Each has a name of its own:
        the compositor frees an unloaded script's name only on a later turn."""
        self.probes += 1
        name = "paneward-e2e-probe-%d" % self.probes
        self.receiver.reports.clear()
        self.load_script(name, source % extra)
        end = time.monotonic() + 5
        while not self.receiver.reports and time.monotonic() < end:
            self.pump(0.01)
        self.scripting().unloadScript(name)
        if not self.receiver.reports:
            raise ProbeTimeout("the probe script did not report")
        return self.receiver.reports[0]

    def windows(self):
        return self.run_script(PROBE_SCRIPT)

    def active(self):
        for w in self.windows():
            if w["active"]:
                return w
        return None

    def set_frame(self, pid, frame, cell=24):
        """Sets the window's frame and waits until it shows (a Wayland client takes a new
        size on its next commit)."""
        x, y, w, h = frame
        # A window the size of its output counts as maximized there, and a maximized one
        # keeps its frame: it is restored first. Only then: a restore of one that is not
        # maximized would send the client its earlier size.
        current = next((tuple(win["frame"]) for win in self.windows() if win["pid"] == pid), None)
        restore = "list[j].setMaximize(false, false);" if current in OUTPUTS else ""
        script = """
for (var j = 0; j < list.length; ++j) if (list[j].pid === %d) {
  %s
  // The position first, then the size, as Paneward's script does (KWin 6.3).
  var f = list[j].frameGeometry;
  list[j].frameGeometry = {x: %d, y: %d, width: f.width, height: f.height};
  list[j].frameGeometry = {x: %d, y: %d, width: %d, height: %d};
}
""" % (pid, restore, x, y, x, y, w, h)
        taken = lambda: any(win["pid"] == pid and near(win["frame"], frame, cell)
                            for win in self.windows())
        # KWin 6 can drop a frame set while the client answers an earlier configure (one an
        # activation sent): set once more when the first did not take.
        for attempt in (1, 2):
            self.run_script(PROBE_SCRIPT, script)
            try:
                self.wait_for(taken, "%d at %s" % (pid, frame), 2 if attempt == 1 else 10)
                return
            except AssertionError:
                if attempt == 2:
                    raise AssertionError("%d never took %s: %s"
                                         % (pid, frame, self.windows())) from None

    def press(self, *keys):
        subprocess.run([FAKE_KEY, *map(str, keys)], env=self.env, check=True, timeout=10)

    def close(self):
        for p in reversed(self.processes):
            if p.poll() is None:
                p.terminate()
                try:
                    p.wait(5)
                except subprocess.TimeoutExpired:
                    p.kill()
        if self.kwin and self.kwin.poll() is None:
            self.kwin.terminate()
            try:
                self.kwin.wait(10)
            except subprocess.TimeoutExpired:
                self.kwin.kill()
        # Services the bus started outlive it: each one still connected is ended by its id.
        try:
            proxy = self.bus.get_object("org.freedesktop.DBus", "/org/freedesktop/DBus")
            for name in proxy.ListNames(dbus_interface="org.freedesktop.DBus"):
                if not name.startswith(":"):
                    continue
                try:
                    pid = int(proxy.GetConnectionUnixProcessID(
                        name, dbus_interface="org.freedesktop.DBus"))
                except dbus.DBusException:
                    continue
                if pid != os.getpid():
                    try:
                        os.kill(pid, signal.SIGTERM)
                    except ProcessLookupError:
                        pass
        except dbus.DBusException:
            pass
        self.receiver.remove_from_connection()
        del self.receiver_name
        self.bus.close()
        self.bus_daemon.terminate()
        self.bus_daemon.wait(5)
        self.bus_daemon.stdout.close()
        self.kwin_log.close()
        for s in self.x_sockets:
            s.close()
        for path in ("/tmp/.X11-unix/X%d" % self.display, "/tmp/.X%d-lock" % self.display):
            try:
                os.unlink(path)
            except FileNotFoundError:
                pass
        shutil.rmtree(self.root, ignore_errors=True)


class Paneward:
    """The real binary as a user starts it in the session, ready once it says so."""

    def __init__(self, desktop, extra_env=None):
        self.desktop = desktop
        ready_path = os.path.join(desktop.runtime, "ready-%d" % time.monotonic_ns())
        ready = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        ready.bind(ready_path)
        ready.settimeout(30)
        env = dict(desktop.env, NOTIFY_SOCKET=ready_path, QT_QPA_PLATFORM="wayland")
        env.update(extra_env or {})
        self.process = subprocess.Popen([PANEWARD], env=env, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.PIPE)
        try:
            while b"READY=1" not in ready.recv(4096):
                pass
        finally:
            ready.close()
            os.unlink(ready_path)

    def quit(self):
        self.process.terminate()
        out, err = self.process.communicate(timeout=15)
        return self.process.returncode, err.decode("utf-8", "replace")

    def kill(self):
        self.process.kill()
        self.process.communicate(timeout=10)


def set_user_default(desktop, key, value):
    folder = os.path.join(desktop.env["XDG_CONFIG_HOME"], "Paneward")
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, "Paneward.conf")
    lines = ["[General]"]
    if os.path.exists(path):
        with open(path) as f:
            lines = f.read().splitlines()
    lines = [l for l in lines if not l.startswith(key + "=")] + ["%s=%s" % (key, value)]
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


# The clients: a toolkit window drawing its own decorations, a Wayland terminal, a Qt window,
# and an X terminal through Xwayland. The last field is the size step a client keeps.
CLIENTS = [
    ("gtk3-demo", ["gtk3-demo"], {"GDK_BACKEND": "wayland"}, 1),
    ("weston-terminal", ["weston-terminal"], {}, 24),
    ("Qt probe", [QT_PROBE], {"QT_QPA_PLATFORM": "wayland"}, 1),
    ("xterm", ["xterm", "-T", "xterm-e2e", "-geometry", "80x24+100+100"], {}, 24),
]


class KWinFlows(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.desktop = Desktop()
        set_user_default(cls.desktop, "MoveToNextWindowKeyEventKeyCode", MOVE_KEY_CODE)
        set_user_default(cls.desktop, "MoveToNextWindowKeyEventKeyModifiers", MOVE_MODIFIERS)
        cls.clients = {}
        for name, args, extra, cell in CLIENTS:
            before = {w["pid"] for w in cls.desktop.windows()}
            p = cls.desktop.spawn(args, **extra)
            cls.desktop.wait_for(
                lambda: any(w["pid"] not in before for w in cls.desktop.windows()), name, 20)
            cls.clients[name] = next(w for w in cls.desktop.windows() if w["pid"] not in before)
        cls.paneward = Paneward(cls.desktop)

    @classmethod
    def tearDownClass(cls):
        if cls.paneward.process.poll() is None:
            cls.paneward.quit()
        cls.desktop.close()

    def focus(self, name):
        """Activates the client's window through a probe script and returns its process."""
        pid = self.clients[name]["pid"]
        self.desktop.run_script(PROBE_SCRIPT, """
for (var j = 0; j < list.length; ++j) if (list[j].pid === %d) {
  if (workspace.activeWindow !== undefined) workspace.activeWindow = list[j];
  else workspace.activeClient = list[j];
}
""" % pid)
        self.desktop.wait_for(lambda: (self.desktop.active() or {}).get("pid") == pid,
                              name + " active")
        return pid

    def frame_of(self, pid):
        for w in self.desktop.windows():
            if w["pid"] == pid:
                return tuple(w["frame"])
        return None

    def settles_to(self, pid, wanted, cell):
        end = time.monotonic() + 5
        while time.monotonic() < end:
            frame = self.frame_of(pid)
            if frame and near(frame, wanted, cell):
                return frame
            self.desktop.pump(0.05)
        return self.frame_of(pid)

    def test_default_states_on_both_outputs(self):
        for name, _, _, cell in CLIENTS:
            pid = self.focus(name)
            for index, output in enumerate(OUTPUTS):
                # The window starts on the output, away from every state's frame.
                self.desktop.set_frame(pid, (output[0] + 50, output[1] + 60, 600, 400))
                for key, scale in DEFAULTS:
                    with self.subTest(client=name, output=index, key=key):
                        wanted = centred(output, scale)
                        self.desktop.press(KEY_ALT, key)
                        got = self.settles_to(pid, wanted, cell)
                        self.assertTrue(got and near(got, wanted, cell),
                                        "%s: %s, wanted %s" % (name, got, wanted))

    def test_a_window_opened_while_running_takes_a_state(self):
        # The compositor activates a new window before it announces it.
        before = {w["pid"] for w in self.desktop.windows()}
        client = self.desktop.spawn(["gtk3-demo"], GDK_BACKEND="wayland")
        self.addCleanup(client.terminate)
        self.desktop.wait_for(
            lambda: any(w["pid"] not in before and w["active"] for w in self.desktop.windows()),
            "a new active gtk3-demo", 20)
        new = next(w for w in self.desktop.windows() if w["pid"] not in before)
        self.desktop.press(KEY_ALT, 5)
        wanted = centred(OUTPUTS[0], 0.65)
        end = time.monotonic() + 5
        frame = None
        while time.monotonic() < end:
            frame = next(tuple(w["frame"]) for w in self.desktop.windows() if w["pid"] == new["pid"])
            if near(frame, wanted, 1):
                break
            self.desktop.pump(0.05)
        self.assertTrue(near(frame, wanted, 1), "%s, wanted %s" % (frame, wanted))

    def test_move_to_next_display_and_back(self):
        for name in ("gtk3-demo", "xterm"):
            cell = dict((c[0], c[3]) for c in CLIENTS)[name]
            pid = self.focus(name)
            self.desktop.set_frame(pid, (100, 120, 720, 480))
            start = self.settles_to(pid, (100, 120, 720, 480), cell)
            with self.subTest(client=name):
                self.desktop.press(KEY_CTRL, KEY_ALT, KEY_N)
                there = (start[0] + 1920, start[1], start[2], start[3])
                got = self.settles_to(pid, there, cell)
                self.assertTrue(near(got, there, cell), "%s: %s, wanted %s" % (name, got, there))
                self.desktop.press(KEY_CTRL, KEY_ALT, KEY_N)
                got = self.settles_to(pid, start, cell)
                self.assertTrue(near(got, start, cell), "%s: back %s, wanted %s" % (name, got, start))

    def test_apply_by_dbus_and_by_command(self):
        pid = self.focus("gtk3-demo")
        self.desktop.set_frame(pid, (1970, 40, 500, 300))
        out = subprocess.run(
            ["gdbus", "call", "--session", "--dest", "org.paneward.Paneward", "--object-path",
             "/org/paneward/Paneward", "--method",
             "org.paneward.Paneward.ApplyWindowStateCommand",
             "{'WindowStateName': <'Centered Medium'>}"],
            env=self.desktop.env, capture_output=True, text=True, timeout=20)
        self.assertEqual(out.stdout.strip(), "(true,)", out.stderr)
        wanted = centred(OUTPUTS[1], 0.8)
        got = self.settles_to(pid, wanted, 1)
        self.assertTrue(near(got, wanted, 1), "%s, wanted %s" % (got, wanted))
        done = subprocess.run([PANEWARD, "apply", "Full Screen"], env=self.desktop.env,
                              capture_output=True, text=True, timeout=20)
        self.assertEqual((done.returncode, done.stderr), (0, ""))
        got = self.settles_to(pid, OUTPUTS[1], 1)
        self.assertTrue(near(got, OUTPUTS[1], 1), "%s, wanted %s" % (got, OUTPUTS[1]))

    def status_menu(self):
        """The status item's menu as the tray host reads it: (menu object, {label: id})."""
        watcher = self.desktop.bus.get_object("org.kde.StatusNotifierWatcher",
                                              "/StatusNotifierWatcher", introspect=False)
        items = lambda: watcher.Get("org.kde.StatusNotifierWatcher",
                                    "RegisteredStatusNotifierItems",
                                    dbus_interface="org.freedesktop.DBus.Properties")
        self.desktop.wait_for(items, "the status item")
        name = str(items()[0])
        service, path = (name, "/StatusNotifierItem") if "/" not in name else name.split("/", 1)
        item = self.desktop.bus.get_object(service, path if path.startswith("/") else "/" + path,
                                           introspect=False)
        props = item.GetAll("org.kde.StatusNotifierItem",
                            dbus_interface="org.freedesktop.DBus.Properties")
        self.assertEqual(str(props["Id"]), "Paneward")
        menu = self.desktop.bus.get_object(service, props["Menu"], introspect=False)
        menu.AboutToShow(0, dbus_interface="com.canonical.dbusmenu")
        _, layout = menu.GetLayout(0, -1, ["label"], dbus_interface="com.canonical.dbusmenu")
        labels = {}

        def walk(node):
            ident, properties, children = node
            if "label" in properties:
                labels[str(properties["label"])] = int(ident)
            for child in children:
                walk(child)
        walk(layout)
        return menu, labels

    def choose(self, menu, ident):
        menu.Event(ident, "clicked", dbus.String("", variant_level=1), dbus.UInt32(0),
                   dbus_interface="com.canonical.dbusmenu")

    def test_the_tray_menu_applies_states_and_saves_one_through_its_popover(self):
        pid = self.focus("gtk3-demo")
        self.desktop.set_frame(pid, (300, 200, 640, 480), 1)
        menu, labels = self.status_menu()
        for label in ("Save window position…", "Move to next display", "Centered Small"):
            self.assertIn(label, labels)
        # A state from the menu goes to the window the user is in.
        self.choose(menu, labels["Centered Small"])
        wanted = centred(OUTPUTS[0], 0.65)
        self.assertTrue(near(self.settles_to(pid, wanted, 1), wanted, 1))
        self.desktop.set_frame(pid, (310, 220, 700, 500), 1)

        # Save: the popover opens beside the pointer, inside the output, with the focus.
        before = {w["caption"] for w in self.desktop.windows()}
        self.choose(menu, labels["Save window position…"])
        paneward = self.paneward.process.pid
        self.desktop.wait_for(lambda: any(w["pid"] == paneward and w["active"]
                                          for w in self.desktop.windows()), "the save popover")
        popover = next(w for w in self.desktop.windows() if w["pid"] == paneward)
        pointer = self.desktop.run_script(
            'var c = workspace.cursorPos; callDBus("org.paneward.E2e", "/e2e", '
            '"org.paneward.E2e", "report", JSON.stringify([c.x, c.y]));%s')
        x, y, w, h = popover["frame"]
        self.assertTrue(0 <= x and x + w <= 1920 and 0 <= y and y + h <= 1080, popover["frame"])
        self.assertTrue(abs(x + w / 2 - pointer[0]) <= 1 or x == 0 or x + w == 1920,
                        "%s, pointer %s" % (popover["frame"], pointer))
        self.assertNotIn(popover["caption"], before - {popover["caption"]})
        # The name, then to the recorder, Space to record, and the shortcut itself.
        keys = self.desktop.press
        keys(29, 30)  # Ctrl+A
        for code in (37, 18, 25, 20):  # "kept"
            keys(code)
        keys(15)
        keys(57)
        keys(KEY_CTRL, KEY_ALT, 37)  # Ctrl+Alt+K
        keys(28)
        self.desktop.wait_for(lambda: not any(w["pid"] == paneward for w in self.desktop.windows()),
                              "the popover gone")
        # The window the user was in has the focus again.
        self.desktop.wait_for(lambda: (self.desktop.active() or {}).get("pid") == pid,
                              "gtk3-demo focused again")
        states = subprocess.run([PANEWARD, "states", "--json"], env=self.desktop.env,
                                capture_output=True, text=True, timeout=20)
        self.assertIn("kept", states.stdout, states.stdout + states.stderr)
        # A state of the application's own: its shortcut puts the window back where it was
        # saved.
        self.desktop.set_frame(pid, (1000, 560, 500, 400), 1)
        self.desktop.press(KEY_CTRL, KEY_ALT, 37)
        got = self.settles_to(pid, (310, 220, 700, 500), 1)
        self.assertTrue(near(got, (310, 220, 700, 500), 1), got)

    def test_only_the_compositor_may_call_the_script_object(self):
        for method in ("next", "window"):
            args = [] if method == "next" else ['{"id":"x","frame":{"x":0,"y":0,"width":1,"height":1}}']
            out = subprocess.run(
                ["gdbus", "call", "--session", "--dest", "org.paneward.Paneward", "--object-path",
                 "/org/paneward/Paneward/KWin", "--method", "org.paneward.Paneward.KWin." + method,
                 *args], env=self.desktop.env, capture_output=True, text=True, timeout=20)
            with self.subTest(method=method):
                self.assertNotEqual(out.returncode, 0)
                self.assertIn("AccessDenied", out.stderr)

    def test_diagnose_names_the_backend_and_kwin(self):
        out = subprocess.run([PANEWARD, "diagnose"], env=self.desktop.env, capture_output=True,
                             text=True, timeout=30)
        self.assertRegex(out.stdout, r"kwin: KWin [0-9]+\.")


class KWinIdentity(unittest.TestCase):
    """A program is one application whether it runs as a Wayland client or through Xwayland:
    both are named by its desktop entry, as the X11 backend names an X client."""

    def setUp(self):
        self.desktop = Desktop()

    def tearDown(self):
        self.desktop.close()

    def start(self, args, **extra):
        before = {w["pid"] for w in self.desktop.windows()}
        self.desktop.spawn(args, **extra)
        self.desktop.wait_for(
            lambda: any(w["pid"] not in before for w in self.desktop.windows()), args[0], 20)
        return next(w for w in self.desktop.windows() if w["pid"] not in before)

    def identity(self):
        out = subprocess.run([PANEWARD, "diagnose"], env=self.desktop.env, capture_output=True,
                             text=True, timeout=30)
        self.assertRegex(out.stdout, r"kwin: KWin [0-9]+\.")
        for line in out.stdout.splitlines():
            if line.strip().startswith("application:"):
                return line.split(":", 1)[1].split(",")[0].strip().strip('"')
        self.fail("diagnose names no application:\n" + out.stdout)

    def test_wayland_and_xwayland_windows_of_a_program_are_one_application(self):
        cases = [("gtk3-demo", ["gtk3-demo"], {"GDK_BACKEND": "wayland"}, "gtk3-demo"),
                 ("gtk3-demo", ["gtk3-demo"], {"GDK_BACKEND": "x11"}, "gtk3-demo"),
                 ("xterm", ["xterm"], {}, "debian-xterm"),
                 ("weston-terminal", ["weston-terminal"], {}, "org.freedesktop.weston.wayland-terminal")]
        for name, args, extra, wanted in cases:
            with self.subTest(client=name, **extra):
                window = self.start(args, **extra)
                self.desktop.wait_for(
                    lambda: (self.desktop.active() or {}).get("pid") == window["pid"],
                    name + " active")
                self.assertEqual(self.identity(), wanted)


class KWinHeldShortcut(unittest.TestCase):
    """A combination another component holds stays with it: Paneward's registration is
    refused (and leaves no empty entry behind), its other shortcuts work."""

    HOLDER = """
registerShortcut("PanewardE2eHolder", "Holds Alt+3", "Alt+3", function () {
  callDBus("org.paneward.E2e", "/e2e", "org.paneward.E2e", "report", JSON.stringify("held"));
});
"""

    def setUp(self):
        self.desktop = Desktop()

    def tearDown(self):
        self.desktop.close()

    def test_a_combination_another_component_holds_stays_with_it(self):
        self.desktop.load_script("paneward-e2e-holder", self.HOLDER)
        before = {w["pid"] for w in self.desktop.windows()}
        self.desktop.spawn(["gtk3-demo"], GDK_BACKEND="wayland")
        self.desktop.wait_for(
            lambda: any(w["pid"] not in before and w["active"] for w in self.desktop.windows()),
            "gtk3-demo", 20)
        pid = next(w for w in self.desktop.windows() if w["pid"] not in before)["pid"]
        paneward = Paneward(self.desktop)
        daemon = dbus.Interface(self.desktop.bus.get_object(
            "org.kde.kglobalaccel", "/component/paneward", introspect=False),
            "org.kde.kglobalaccel.Component")
        names = [str(n) for n in daemon.shortcutNames()]
        self.assertIn("Alt+2", names)
        self.assertNotIn("Alt+3", names)
        frame = lambda: next(tuple(w["frame"]) for w in self.desktop.windows() if w["pid"] == pid)
        start = frame()
        self.desktop.receiver.reports.clear()
        self.desktop.press(KEY_ALT, 4)  # Alt+3
        self.desktop.wait_for(lambda: "held" in self.desktop.receiver.reports, "the holder's press")
        self.desktop.pump(0.5)
        self.assertEqual(frame(), start)
        self.desktop.press(KEY_ALT, 3)  # Alt+2
        wanted = centred(OUTPUTS[0], 0.9)
        self.desktop.wait_for(lambda: near(frame(), wanted, 1), "Alt+2 applied")
        status, err = paneward.quit()
        self.assertEqual(status, 0, err)


class KWinScriptLifetime(unittest.TestCase):
    """The script is loaded once per session: a start after a crash replaces the one left
    behind, a quit unloads it."""

    def setUp(self):
        self.desktop = Desktop()
        before = {w["pid"] for w in self.desktop.windows()}
        self.client = self.desktop.spawn(["gtk3-demo"], GDK_BACKEND="wayland")
        self.desktop.wait_for(
            lambda: any(w["pid"] not in before for w in self.desktop.windows()), "gtk3-demo", 20)
        self.pid = next(w for w in self.desktop.windows() if w["pid"] not in before)["pid"]

    def tearDown(self):
        self.desktop.close()

    def loaded(self):
        return bool(self.desktop.scripting().isScriptLoaded("paneward"))

    def expect_alt(self, key, scale):
        wanted = centred(OUTPUTS[0], scale)
        self.desktop.press(KEY_ALT, key)
        end = time.monotonic() + 10
        frame = None
        while time.monotonic() < end:
            try:
                frame = next(tuple(w["frame"]) for w in self.desktop.windows()
                             if w["pid"] == self.pid)
            except ProbeTimeout:
                continue  # a compositor just restarted drops a probe's call now and then
            if near(frame, wanted, 1):
                return
            self.desktop.pump(0.05)
        self.fail("Alt+%d: %s, wanted %s" % (key - 1, frame, wanted))

    def test_loaded_once_replaced_after_a_crash_and_gone_after_quit(self):
        self.assertFalse(self.loaded())
        first = Paneward(self.desktop)
        self.assertTrue(self.loaded())
        self.expect_alt(3, 0.9)
        first.kill()
        # The crashed run's script stays behind; the next start replaces it.
        self.assertTrue(self.loaded())
        second = Paneward(self.desktop)
        self.assertTrue(self.loaded())
        self.expect_alt(4, 0.8)
        status, err = second.quit()
        self.assertEqual(status, 0, err)
        self.assertFalse(self.loaded())

    def test_a_kwin_restart_loads_the_script_again(self):
        # Paneward's own windows die with the compositor's Wayland connection (Qt 6.4 does
        # not reconnect): here its widgets run without a display server of their own.
        paneward = Paneward(self.desktop, {"QT_QPA_PLATFORM": "offscreen"})
        self.desktop.stop_kwin()
        self.desktop.start_kwin()
        # The first gtk3-demo goes with its compositor; until it has, a second one would only
        # hand its start to it (one instance per application id on the bus) and leave.
        try:
            self.client.wait(10)
        except subprocess.TimeoutExpired:
            self.client.kill()
            self.client.wait(5)
        self.desktop.spawn(["gtk3-demo"], GDK_BACKEND="wayland")
        self.desktop.wait_for(lambda: any(w["active"] for w in self.desktop.windows()),
                              "gtk3-demo again", 20)
        self.pid = self.desktop.active()["pid"]
        self.desktop.wait_for(self.loaded, "the script loaded again", 10)
        # The new compositor's shortcut daemon has Paneward's keys again: remembered from its
        # configuration at once, live only once Paneward registered them again.
        component = dbus.Interface(self.desktop.bus.get_object(
            "org.kde.kglobalaccel", "/component/paneward", introspect=False),
            "org.kde.kglobalaccel.Component")
        self.desktop.wait_for(lambda: bool(component.isActive()), "the keys live again", 10)
        self.expect_alt(5, 0.65)
        status, err = paneward.quit()
        self.assertEqual(status, 0, err)
        self.assertFalse(self.loaded())


if __name__ == "__main__":
    for what, path in (("PANEWARD_BINARY", PANEWARD), ("KWIN_FAKE_KEY", FAKE_KEY),
                       ("KWIN_QT_PROBE", QT_PROBE)):
        if not path or not os.access(path, os.X_OK):
            sys.exit("%s is not set to a program" % what)
    unittest.main()
