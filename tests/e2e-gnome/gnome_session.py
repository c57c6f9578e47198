"""A private headless GNOME Shell for the end-to-end suite.

Each session has its own home, runtime folder, session bus and a "system" bus with a mocked
logind (the shell asks logind for its seat), then a Wayland-only shell with two virtual
monitors of different sizes. Extensions are installed and enabled before the shell starts,
as for a first login: the shell loads only those. Everything the session started, and every
service its buses activated, is ended by stop().

With PANEWARD_GNOME_ROOT naming a Debian 13 root (trixie/make-root.sh), the shell is that
root's GNOME Shell 48, run in a private mount namespace with the session folder bound in at
the same path; everything else stays on the host and meets it through that folder's
sockets. The extensions are then in their ES-module form, as `paneward setup` picks it by
the shell's version.
"""

import json
import os
import shutil
import signal
import socket
import subprocess
import tempfile
import time

import dbus
import dbus.mainloop.glib

# Signals (the agent's, the shell's) reach the suite through the GLib main loop.
dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)

MONITORS = ("1920x1080", "1280x1024")
AGENT = ("org.paneward.Shell", "/org/paneward/Shell", "org.paneward.Shell")
TEST_HELPER_UUID = "paneward-test@paneward.org"
HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.environ.get("PANEWARD_GNOME_ROOT")
# Runs the root's shell: proc, sys and dev in the root, the session folder bound at its own
# path; the mounts go with the namespace when the shell ends.
ENTER_ROOT = """R=$1; D=$2; shift 2
mount -t proc proc "$R/proc" && mount --rbind /sys "$R/sys" && mount --rbind /dev "$R/dev" &&
mkdir -p "$R$D" && mount --bind "$D" "$R$D" && exec chroot "$R" "$@"
"""


def wait_until(condition, timeout=10.0, step=0.05):
    """Polls `condition` until it answers something true; that answer, or None on timeout."""
    end = time.monotonic() + timeout
    while True:
        try:
            value = condition()
        except dbus.DBusException:
            value = None
        if value:
            return value
        if time.monotonic() > end:
            return None
        time.sleep(step)


def descendants(pid):
    """The process ids below `pid`, children first-level and deeper."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                ppid = int(f.read().rsplit(")", 1)[1].split()[1])
        except (OSError, IndexError, ValueError):
            continue
        children.setdefault(ppid, []).append(int(entry))
    found, todo = [], [pid]
    while todo:
        for child in children.get(todo.pop(), []):
            found.append(child)
            todo.append(child)
    return found


class GnomeSession:
    def __init__(self, paneward, name="pw"):
        self.paneward = paneward
        self.dir = tempfile.mkdtemp(prefix=f"paneward-gnome-{name}-")
        self.home = os.path.join(self.dir, "home")
        self.runtime = os.path.join(self.dir, "run")
        os.makedirs(self.home)
        os.makedirs(self.runtime, mode=0o700)
        self.wayland_display = f"wayland-{name}-{os.getpid()}"
        self.processes = []
        self.shell = None
        self.bus = None
        self.env = dict(os.environ)
        for key in ("DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XAUTHORITY",
                    "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"):
            self.env.pop(key, None)
        self.env.update(HOME=self.home, XDG_RUNTIME_DIR=self.runtime,
                        XDG_SESSION_TYPE="wayland", XDG_CURRENT_DESKTOP="GNOME",
                        GSETTINGS_BACKEND="dconf", NO_AT_BRIDGE="1")
        self.env.pop("QT_QPA_PLATFORM", None)
        if ROOT:
            # `gnome-shell --version` (for setup) answers for the root's shell.
            tools = os.path.join(self.dir, "bin")
            os.makedirs(tools)
            with open(os.path.join(tools, "gnome-shell"), "w") as f:
                f.write(f'#!/bin/sh\nexec chroot "{ROOT}" /usr/bin/gnome-shell "$@"\n')
            os.chmod(os.path.join(tools, "gnome-shell"), 0o755)
            self.env["PATH"] = tools + ":" + self.env.get("PATH", "/usr/bin:/bin")
        version = subprocess.run(["gnome-shell", "--version"], env=self.env, capture_output=True,
                                 text=True).stdout
        self.shell_version = int(version.split()[-1].split(".")[0])
        self.form = "modules" if self.shell_version >= 45 else "legacy"
        self._start_buses()

    def log(self, name):
        return open(os.path.join(self.dir, name), "ab")

    def spawn(self, argv, log, env=None, **kwargs):
        p = subprocess.Popen(argv, env=env or self.env, stdout=self.log(log),
                             stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL, **kwargs)
        self.processes.append(p)
        return p

    def _start_buses(self):
        for kind in ("session", "system"):
            path = os.path.join(self.dir, f"{kind}-bus")
            self.spawn(["dbus-daemon", "--config-file=/usr/share/dbus-1/session.conf",
                        f"--address=unix:path={path}", "--nofork", "--nopidfile"], f"{kind}-bus.log")
            if not wait_until(lambda: os.path.exists(path), 5):
                raise RuntimeError(f"the {kind} bus did not start")
        self.env["DBUS_SESSION_BUS_ADDRESS"] = f"unix:path={self.dir}/session-bus"
        self.env["DBUS_SYSTEM_BUS_ADDRESS"] = f"unix:path={self.dir}/system-bus"
        self.spawn(["/usr/bin/python3", "-m", "dbusmock", "--system", "--template", "logind"],
                   "logind-mock.log")
        self.bus = dbus.bus.BusConnection(self.env["DBUS_SESSION_BUS_ADDRESS"])
        system = dbus.bus.BusConnection(self.env["DBUS_SYSTEM_BUS_ADDRESS"])
        if not wait_until(lambda: system.name_has_owner("org.freedesktop.login1"), 10):
            raise RuntimeError("the mocked logind did not start")

    def install_test_helper(self):
        """The test-only extension, in the form of the shell that runs: it hides the overview
        once the shell has started and reports the focused window and the monitors."""
        target = os.path.join(self.home, ".local/share/gnome-shell/extensions", TEST_HELPER_UUID)
        source = os.path.join(HERE, "extensions")
        shutil.copytree(os.path.join(source, self.form, TEST_HELPER_UUID), target,
                        dirs_exist_ok=True)
        with open(os.path.join(source, "helper.js")) as f:
            helper = f.read()
        if self.form == "modules":
            helper += "\nexport { XML, Helper, setShell };\n"
        with open(os.path.join(target, "helper.js"), "w") as f:
            f.write(helper)
        self.enable_extension(TEST_HELPER_UUID)

    def gsettings(self, *args):
        return subprocess.run(["gsettings", *args], env=self.env, check=True,
                              capture_output=True, text=True).stdout.strip()

    def enable_extension(self, uuid):
        current = self.gsettings("get", "org.gnome.shell", "enabled-extensions")
        uuids = [] if current.startswith("@") else json.loads(current.replace("'", '"'))
        if uuid not in uuids:
            uuids.append(uuid)
        self.gsettings("set", "org.gnome.shell", "enabled-extensions", str(uuids))

    def run_paneward(self, *args, timeout=30):
        return subprocess.run([self.paneward, *args], env=self.client_env(), capture_output=True,
                              text=True, timeout=timeout)

    def launch_paneward(self, timeout=30):
        """Starts Paneward as a user would, and waits until it says it is ready."""
        path = os.path.join(self.runtime, "notify")
        if os.path.exists(path):
            os.unlink(path)
        ready = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        ready.bind(path)
        ready.settimeout(timeout)
        # As a user's session starts it: the backend and the toolkit's Wayland plugin are
        # Paneward's own choice from the session's variables.
        env = self.client_env()
        env.pop("QT_QPA_PLATFORM")
        env.pop("GDK_BACKEND")
        env["NOTIFY_SOCKET"] = path
        process = self.spawn([self.paneward], "paneward.log", env=env)
        try:
            while b"READY=1" not in ready.recv(4096):
                pass
        finally:
            ready.close()
        return process

    def start_shell(self):
        argv = ["gnome-shell", "--headless", "--wayland", "--no-x11",
                "--wayland-display", self.wayland_display]
        for m in MONITORS:
            argv += ["--virtual-monitor", m]
        if ROOT:
            argv = ["unshare", "--mount", "--propagation", "private", "--", "/bin/bash", "-c",
                    ENTER_ROOT, "enter", ROOT, self.dir, "/usr/bin/gnome-shell", *argv[1:]]
        self.shell = self.spawn(argv, "gnome-shell.log")
        if not wait_until(lambda: self.bus.name_has_owner("org.gnome.Shell"), 30):
            raise RuntimeError("the shell did not start; see " + self.dir)
        if not wait_until(lambda: self.helper_says("Ready"), 30):
            raise RuntimeError("the shell never left its start-up; see " + self.dir)

    def helper_says(self, method, *args):
        proxy = self.bus.get_object("org.paneward.ShellTest", "/org/paneward/ShellTest")
        return proxy.get_dbus_method(method, "org.paneward.ShellTest")(*args)

    def client_env(self):
        env = dict(self.env)
        env.update(WAYLAND_DISPLAY=self.wayland_display, GDK_BACKEND="wayland",
                   QT_QPA_PLATFORM="wayland")
        return env

    def start_window(self, title="pw-test-window"):
        """A GTK window on Wayland, focused; its frame as the test helper reads it."""
        p = self.spawn(["/usr/bin/python3", os.path.join(HERE, "test_window.py"), title],
                       "window.log", env=self.client_env())
        focused = wait_until(lambda: (lambda f: f if f and f["title"] == title else None)(
            json.loads(self.helper_says("Focused"))), 15)
        if not focused:
            raise RuntimeError("the test window never got the focus")
        return p

    def shell_has_extension(self, uuid):
        """Whether the shell that runs has the extension installed system-wide."""
        return os.path.isdir((ROOT or "") + "/usr/share/gnome-shell/extensions/" + uuid)

    def focused(self):
        return json.loads(self.helper_says("Focused"))

    def monitors(self):
        return json.loads(self.helper_says("Monitors"))

    def stop(self):
        everything = []
        for p in self.processes:
            everything += [p.pid] + descendants(p.pid)
        for pid in reversed(everything):
            try:
                os.kill(pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
        end = time.monotonic() + 5
        for p in self.processes:
            try:
                p.wait(max(0.1, end - time.monotonic()))
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()
        for pid in everything:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        if os.environ.get("PANEWARD_E2E_KEEP") != "1":
            shutil.rmtree(self.dir, ignore_errors=True)


class Keyboard:
    """Key presses through the shell's remote-desktop interface (evdev key codes)."""

    CODES = {"alt": 56, "ctrl": 29, "shift": 42, "super": 125, "tab": 15, "space": 57,
             "return": 28, "escape": 1, "right": 106, "left": 105, "down": 108, "up": 103}
    CODES.update(zip("1234567890", range(2, 12)))
    CODES.update(zip("qwertyuiop", range(16, 26)))
    CODES.update(zip("asdfghjkl", range(30, 39)))
    CODES.update(zip("zxcvbnm", range(44, 51)))

    def __init__(self, bus):
        rd = dbus.Interface(bus.get_object("org.gnome.Mutter.RemoteDesktop",
                                           "/org/gnome/Mutter/RemoteDesktop"),
                            "org.gnome.Mutter.RemoteDesktop")
        path = rd.CreateSession()
        self.session = dbus.Interface(bus.get_object("org.gnome.Mutter.RemoteDesktop", path),
                                      "org.gnome.Mutter.RemoteDesktop.Session")
        self.session.Start()

    def press(self, keys):
        codes = [self.CODES[k] for k in keys.split("+")]
        for c in codes:
            self.session.NotifyKeyboardKeycode(dbus.UInt32(c), True)
        for c in reversed(codes):
            self.session.NotifyKeyboardKeycode(dbus.UInt32(c), False)

    def hold(self, key, down=True):
        self.session.NotifyKeyboardKeycode(dbus.UInt32(self.CODES[key]), down)

    def type(self, text):
        """Types lower-case letters, digits and spaces; upper-case letters with Shift."""
        for c in text:
            if c == " ":
                self.press("space")
            elif c.isupper():
                self.press("shift+" + c.lower())
            else:
                self.press(c)

    def stop(self):
        try:
            self.session.Stop()
        except dbus.DBusException:
            pass
