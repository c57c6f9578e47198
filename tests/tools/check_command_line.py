#!/usr/bin/env python3
"""The command line of the real binary: exit statuses, where the usage goes, the version.

An unknown command or option prints the usage to standard error and exits 2 without
starting the application: with no DISPLAY, and with a DISPLAY that leads nowhere, it never
says that it needs a display or that it runs (which the application itself would) and
never makes the store folder.

Usage: check_command_line.py PATH_TO_PANEWARD PROJECT_VERSION
"""

import os
import subprocess
import sys
import tempfile


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def run(binary, home, args, display=None):
    env = dict(os.environ)
    env.update(HOME=home, XDG_DATA_HOME=os.path.join(home, "data"),
               XDG_CONFIG_HOME=os.path.join(home, "config"))
    env.pop("WAYLAND_DISPLAY", None)
    env.pop("DISPLAY", None)
    if display is not None:
        env["DISPLAY"] = display
    result = subprocess.run([binary, *args], env=env, capture_output=True, timeout=30)
    return result.returncode, result.stdout.decode("utf-8"), result.stderr.decode("utf-8")


USAGE_LINES = ["usage: paneward", "states [--json]", "diagnose", "apply NAME [--app APPLICATION]",
               "setup [--remove]", "help, -h, --help", "--version"]


def check_usage(text, what):
    for line in USAGE_LINES:
        check(line in text, f"{what}: the usage lacks {line!r}:\n{text}")


def main():
    binary, version = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory() as home:
        for args in (["--help"], ["-h"], ["help"]):
            status, out, err = run(binary, home, args)
            check(status == 0, f"{args} exited {status}: {err!r}")
            check_usage(out, f"{args} stdout")
            check(err == "", f"{args} wrote to stderr: {err!r}")

        status, out, err = run(binary, home, ["--version"])
        check(status == 0, f"--version exited {status}: {err!r}")
        check(out.startswith(f"paneward {version} ("), f"--version printed {out!r}")
        check(out.rstrip().endswith(")") and out.count("\n") == 1, f"--version printed {out!r}")
        check(err == "", f"--version wrote to stderr: {err!r}")

        unknown = [["frobnicate"], ["--frobnicate"], ["-x"], ["-h", "extra"], ["--help", "extra"],
                   ["help", "states"], ["--version", "--json"], ["states", "--yaml"],
                   ["States"], [""]]
        for args in unknown:
            for display in (None, ":999"):
                status, out, err = run(binary, home, args, display)
                what = f"{args} with DISPLAY={display}"
                check(status == 2, f"{what} exited {status}: {err!r}")
                check(out == "", f"{what} wrote to stdout: {out!r}")
                check("usage: paneward" in err, f"{what}: no usage on stderr: {err!r}")
                check("needs an X11 display" not in err and "running on" not in err,
                      f"{what} started the application: {err!r}")
        # Nothing above opened the store (states --yaml is refused before it does).
        check(not os.path.exists(os.path.join(home, "data", "Paneward")),
              "an unknown command touched the store folder")

        # A support folder that cannot be made: the listing says why and where the log is.
        with tempfile.TemporaryDirectory() as blocked:
            os.mkdir(os.path.join(blocked, "data"))
            open(os.path.join(blocked, "data", "Paneward"), "w").close()
            status, out, err = run(binary, blocked, ["states"])
            check(status == 1 and out == "", f"states without a support folder: {status} {out!r}")
            check("Error creating application support directory: " in err
                  and "journalctl -t paneward" in err,
                  f"states without a support folder does not say why or where: {err!r}")

        # No command and no display: the application itself refuses, with its own message.
        status, out, err = run(binary, home, [])
        check(status == 2 and "DISPLAY is not set" in err,
              f"no command, no display: {status} {err!r}")
    print("command line: all checks passed")


if __name__ == "__main__":
    try:
        main()
    except Failure as failure:
        print(f"FAIL: {failure}", file=sys.stderr)
        sys.exit(1)
