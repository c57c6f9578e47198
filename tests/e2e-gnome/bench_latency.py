#!/usr/bin/python3
"""Key press to new frame on a headless GNOME Shell: Paneward beside a minimal extension.

In one session, the focused Wayland test window is sent between two states by Alt+3 and
Alt+4: first by Paneward (its extension's accelerator, Paneward's state, the agent's
move), then, with Paneward gone, by the test helper extension, which answers the same
accelerators with one move_resize_frame to the same frames. Each press is timed from the
remote-desktop key call to the frame signal of the window's final frame. Prints a table;
fails only when frames never come.

usage: bench_latency.py PANEWARD [PRESSES]
"""

import statistics
import sys
import time

from gi.repository import GLib

from gnome_session import GnomeSession, Keyboard
from test_gnome import near, rect, state_frame

KEYS = (("alt+3", 0.8, "<Alt>0x0c"), ("alt+4", 0.65, "<Alt>0x0d"))


def measure(session, keyboard, targets, presses):
    frames = []
    receiver = session.bus.add_signal_receiver(
        lambda *f: frames.append((time.monotonic(), tuple(int(v) for v in f))),
        signal_name="Frame", dbus_interface="org.paneward.ShellTest")
    context = GLib.MainContext.default()
    times = []
    try:
        for i in range(presses):
            keys, target = targets[i % len(targets)]
            frames.clear()
            start = time.monotonic()
            keyboard.press(keys)
            end = start + 2
            seen = None
            while seen is None and time.monotonic() < end:
                context.iteration(False)
                seen = next((t for t, f in frames if near(f, target, 1)), None)
                if seen is None:
                    time.sleep(0.0005)
            if seen is None:
                raise SystemExit(f"no frame {target} after {keys} (press {i + 1})")
            times.append((seen - start) * 1000)
            time.sleep(0.1)
    finally:
        receiver.remove()
    return times


def summary(times):
    ordered = sorted(times)
    return statistics.median(ordered), ordered[int(len(ordered) * 0.9) - 1]


def main():
    paneward = sys.argv[1]
    presses = int(sys.argv[2]) if len(sys.argv) > 2 else 20
    session = GnomeSession(paneward, "bench")
    try:
        if session.run_paneward("setup").returncode != 0:
            raise SystemExit("paneward setup failed")
        session.install_test_helper()
        session.start_shell()
        session.start_window()
        keyboard = Keyboard(session.bus)
        monitor = session.monitors()[session.focused()["monitor"]]
        targets = [(keys, state_frame(monitor, scale)) for keys, scale, _ in KEYS]
        session.helper_says("WatchFocused")
        process = session.launch_paneward()
        ours = measure(session, keyboard, targets, presses)
        process.terminate()
        process.wait(10)
        time.sleep(0.3)
        for (keys, scale, accelerator), (_, frame) in zip(KEYS, targets):
            if not session.helper_says("Grab", accelerator, *[int(v) for v in frame]):
                raise SystemExit(f"the minimal extension could not grab {accelerator}")
        minimal = measure(session, keyboard, targets, presses)
        keyboard.stop()
        version = session.shell_version
    finally:
        session.stop()
    (pm, p90), (mm, m90) = summary(ours), summary(minimal)
    print(f"key press -> new frame, headless GNOME Shell {version}, Wayland test window")
    print(f"{'':10} {'presses':>8} {'median ms':>10} {'p90 ms':>8}")
    print(f"{'paneward':10} {len(ours):>8} {pm:>10.2f} {p90:>8.2f}")
    print(f"{'minimal':10} {len(minimal):>8} {mm:>10.2f} {m90:>8.2f}")
    print(f"ratio of the medians: {pm / mm:.2f} (goal <= 1.5)")


if __name__ == "__main__":
    main()
