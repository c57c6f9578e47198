#!/usr/bin/python3
"""Key press -> new frame under a headless KWin: Paneward's shortcut beside a minimal KWin
script that answers its own shortcut with one frameGeometry write, in one run, in turns.

The press is written to one resident fake-input client (no process start per press); the
time ends when a resident watching script reports the window's new size over the bus. Both
flows carry the same two ends, so the ratio compares what lies between: for Paneward the
shortcut daemon's signal, Paneward's own work and the answer to its script's outstanding
call; for the minimal script nothing but the script's callback. Prints medians and the 90th
percentiles per client; exits 1 only when a press is not answered.

Environment as kwin_e2e.py. Goal: ratio of the medians <= 1.5.
"""

import json
import os
import platform
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import kwin_e2e as e2e  # noqa: E402

ROUNDS = int(os.environ.get("PANEWARD_LATENCY_ROUNDS", "20"))
WARM_UP = 4
# The minimal script's shortcut: Meta+Shift+J.
MINIMAL_KEYS = (125, 42, 36)

WATCH = """
function watch(w) {
  w.frameGeometryChanged.connect(function () {
    var g = w.frameGeometry;
    callDBus("org.paneward.E2e", "/e2e", "org.paneward.E2e", "changed",
             JSON.stringify({pid: w.pid, frame: [g.x, g.y, g.width, g.height]}));
  });
}
var list = workspace.windowList ? workspace.windowList() : workspace.clientList();
for (var i = 0; i < list.length; ++i) watch(list[i]);
if (workspace.windowAdded !== undefined) workspace.windowAdded.connect(watch);
else workspace.clientAdded.connect(watch);
"""

MINIMAL = """
var flip = false;
registerShortcut("PanewardLatencyMinimal", "Latency reference", "Meta+Shift+J", function () {
  var w = workspace.activeWindow !== undefined ? workspace.activeWindow : workspace.activeClient;
  flip = !flip;
  w.frameGeometry = flip ? {x: 100, y: 100, width: 800, height: 600}
                         : {x: 200, y: 150, width: 1000, height: 700};
});
"""

CLIENTS = [("gtk3-demo (Wayland)", ["gtk3-demo"], {"GDK_BACKEND": "wayland"}),
           ("xterm (Xwayland)", ["xterm", "-geometry", "80x24+100+100"], {})]


def percentile(values, p):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(p * (len(ordered) - 1))))]


def main():
    desktop = e2e.Desktop()
    keys = None
    paneward = None
    try:
        desktop.load_script("paneward-latency-watch", WATCH)
        desktop.load_script("paneward-latency-minimal", MINIMAL)
        keys = subprocess.Popen([e2e.FAKE_KEY, "-"], env=desktop.env, stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE, text=True)
        paneward = e2e.Paneward(desktop)
        results = []
        for name, args, extra in CLIENTS:
            before = {w["pid"] for w in desktop.windows()}
            desktop.spawn(args, **extra)
            desktop.wait_for(lambda: any(w["pid"] not in before for w in desktop.windows()),
                             name, 20)
            pid = next(w["pid"] for w in desktop.windows() if w["pid"] not in before)
            desktop.wait_for(lambda: (desktop.active() or {}).get("pid") == pid, name + " active")
            size = [None]

            def press(codes):
                desktop.pump(0.05)
                old = size[0]
                desktop.receiver.changes.clear()
                start = time.monotonic()
                keys.stdin.write(" ".join(map(str, codes)) + "\n")
                keys.stdin.flush()
                keys.stdout.readline()
                end = start + 3
                while time.monotonic() < end:
                    for at, report in desktop.receiver.changes:
                        if report["pid"] == pid and tuple(report["frame"][2:]) != old:
                            size[0] = tuple(report["frame"][2:])
                            return (at - start) * 1000
                    desktop.pump(0.0005)
                raise SystemExit("%s: keys %s were not answered" % (name, codes))

            states = [(56, 2), (56, 3), (56, 4), (56, 5)]
            for i in range(WARM_UP):
                press(states[i % 4])
                press(MINIMAL_KEYS)
            ours, minimal = [], []
            for i in range(ROUNDS):
                ours.append(press(states[i % 4]))
                minimal.append(press(MINIMAL_KEYS))
            results.append((name, ours, minimal))
        print("Key press -> new frame under headless KWin %s (fake input, frame reported by a "
              "watching script), %d presses per flow and client, in turns"
              % (desktop.version(), ROUNDS))
        print("machine: %d processors, %s" % (os.cpu_count(), platform.processor() or
                                               platform.machine()))
        print("%-22s %14s %8s %14s %8s %7s" % ("client", "paneward median", "p90",
                                               "minimal median", "p90", "ratio"))
        for name, ours, minimal in results:
            ratio = statistics.median(ours) / statistics.median(minimal)
            print("%-22s %12.1f ms %5.1f ms %12.1f ms %5.1f ms %6.2fx"
                  % (name, statistics.median(ours), percentile(ours, 0.9),
                     statistics.median(minimal), percentile(minimal, 0.9), ratio))
        print("goal: ratio of the medians <= 1.5")
    finally:
        if keys:
            keys.stdin.close()
            keys.wait(5)
            keys.stdout.close()
        if paneward and paneward.process.poll() is None:
            paneward.quit()
        desktop.close()


if __name__ == "__main__":
    main()
