#!/usr/bin/env python3
"""The scripting command over a real, private D-Bus session bus.

A stand-in host (scripting-host) registers the scripting service as the application does,
with a handler that finds only "Full Screen". Independent clients call it: gdbus (which
reads the introspection data first and types its arguments by it) and dbus-send (which
sends whatever it is told, so wrong types reach the service). Then `paneward apply` and its
exit statuses, a second host start, and the host gone.

Usage: check_scripting_bus.py PATH_TO_PANEWARD PATH_TO_SCRIPTING_HOST
"""

import json
import os
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree

SERVICE = "org.paneward.Paneward"
PATH = "/org/paneward/Paneward"
METHOD = "org.paneward.Paneward.ApplyWindowStateCommand"


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def run(args, env, timeout=30):
    result = subprocess.run(args, env=env, capture_output=True, timeout=timeout)
    return result.returncode, result.stdout.decode("utf-8"), result.stderr.decode("utf-8")


def start_bus(home):
    daemon = subprocess.Popen(
        ["dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address"],
        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, cwd=home)
    address = daemon.stdout.readline().decode("utf-8").strip()
    check(address.startswith("unix:"), f"dbus-daemon gave no address: {address!r}")
    return daemon, address


class Host:
    """The stand-in host; its output lines are read as they come."""

    def __init__(self, binary, env):
        self.process = subprocess.Popen([binary], env=env, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE)

    def line(self):
        return self.process.stdout.readline().decode("utf-8").rstrip("\n")

    def received(self):
        line = self.line()
        check(line.startswith("received "), f"the host printed {line!r}, not what it received")
        return json.loads(line[len("received "):])

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=10)


def gdbus_call(env, argument):
    return run(["gdbus", "call", "--session", "--dest", SERVICE, "--object-path", PATH,
                "--method", METHOD, argument], env)


def dbus_send(env, *arguments):
    return run(["dbus-send", "--session", "--print-reply", f"--dest={SERVICE}", PATH, METHOD,
                *arguments], env)


def check_method_calls(env, host):
    status, out, err = gdbus_call(env, "{'WindowStateName': <'Full Screen'>}")
    check(status == 0 and out.strip() == "(true,)", f"Full Screen: {status} {out!r} {err!r}")
    check(host.received() == {"WindowStateName": "Full Screen"}, "Full Screen: wrong map")

    status, out, err = gdbus_call(
        env, "{'WindowStateName': <'Editor'>, 'ApplicationName': <'Writer'>, 'Other': <1>}")
    check(status == 0 and out.strip() == "(false,)", f"Editor: {status} {out!r} {err!r}")
    check(host.received() == {"WindowStateName": "Editor", "ApplicationName": "Writer"},
          "Editor/Writer: wrong map")

    status, out, err = gdbus_call(env, "{'WindowStateName': <'full screen'>}")
    check(status == 0 and out.strip() == "(false,)", f"lower case: {status} {out!r} {err!r}")
    check(host.received() == {"WindowStateName": "full screen"}, "lower case: wrong map")

    refused = [
        ("a number for the name", gdbus_call, ["{'WindowStateName': <42>}"]),
        ("a number for the application", gdbus_call,
         ["{'WindowStateName': <'Full Screen'>, 'ApplicationName': <7>}"]),
        ("a name over the bound", gdbus_call, ["{'WindowStateName': <'%s'>}" % ("x" * 4097)]),
        ("a plain string", dbus_send, ["string:Full Screen"]),
        ("no argument", dbus_send, []),
        ("a dictionary of strings", dbus_send, ["dict:string:string:WindowStateName,Full Screen"]),
        ("two arguments", dbus_send, ["dict:string:string:a,b", "string:x"]),
    ]
    for what, call, arguments in refused:
        status, out, err = call(env, *arguments)
        check(status != 0, f"{what}: the call succeeded: {out!r}")
        check("org.freedesktop.DBus.Error.InvalidArgs" in err,
              f"{what}: not refused as invalid arguments: {err!r}")
    # None of them reached the handler, and the host still answers.
    status, out, err = gdbus_call(env, "{'WindowStateName': <'Full Screen'>}")
    check(status == 0 and out.strip() == "(true,)", f"after refusals: {status} {out!r} {err!r}")
    check(host.received() == {"WindowStateName": "Full Screen"},
          "a refused call reached the handler")


def check_introspection(env):
    status, out, err = run(["gdbus", "introspect", "--session", "--dest", SERVICE,
                            "--object-path", PATH, "--xml"], env)
    check(status == 0, f"introspect: {status} {err!r}")
    node = ElementTree.fromstring(out)
    ours = [i for i in node.findall("interface") if i.get("name") == SERVICE]
    check(len(ours) == 1, f"introspection lacks the interface: {out}")
    methods = ours[0].findall("method")
    check([m.get("name") for m in methods] == ["ApplyWindowStateCommand"],
          f"methods: {[m.get('name') for m in methods]}")
    arguments = [(a.get("name"), a.get("type"), a.get("direction"))
                 for a in methods[0].findall("arg")]
    check(arguments == [("arguments", "a{sv}", "in"), ("found", "b", "out")],
          f"arguments: {arguments}")


def check_apply(paneward, env, host):
    status, out, err = run([paneward, "apply", "Full Screen"], env)
    check((status, out, err) == (0, "", ""), f"apply Full Screen: {status} {out!r} {err!r}")
    check(host.received() == {"WindowStateName": "Full Screen"}, "apply: wrong map")

    status, out, err = run([paneward, "apply", "Full Screen", "--app", "Writer"], env)
    check(status == 0, f"apply --app: {status} {err!r}")
    check(host.received() == {"WindowStateName": "Full Screen", "ApplicationName": "Writer"},
          "apply --app: wrong map")

    status, out, err = run([paneward, "apply", "Bad\x1b]0;title\x07Name"], env)
    check(status == 1 and out == "", f"apply unknown: {status} {out!r} {err!r}")
    check(err.count("\n") == 1 and "no window state named" in err,
          f"apply unknown: not one line saying so: {err!r}")
    check("\x1b" not in err and "\x07" not in err and "\\x1b" in err,
          f"apply unknown: the name is not escaped: {err!r}")
    host.received()


def check_bad_arguments(paneward, env):
    for args in (["apply"], ["apply", "--app", "Writer"], ["apply", "Editor", "--app"],
                 ["apply", "Editor", "--frobnicate"], ["apply", "Editor", "Other"]):
        status, out, err = run([paneward, *args], env)
        check(status == 2 and out == "", f"{args}: {status} {out!r}")
        check("usage: paneward apply NAME [--app APPLICATION]" in err,
              f"{args}: no usage on stderr: {err!r}")


NOT_RUNNING = "Paneward is not running.\n"
NO_BUS = ("Paneward cannot be reached: no session bus answers (DBUS_SESSION_BUS_ADDRESS), "
          "so scripting is unavailable.\n")


def check_not_running(paneward, env, what, message=NOT_RUNNING):
    status, out, err = run([paneward, "apply", "Full Screen"], env)
    check((status, out, err) == (2, "", message), f"apply {what}: {status} {out!r} {err!r}")


def main():
    paneward, host_binary = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory() as home:
        env = dict(os.environ)
        env.update(HOME=home, XDG_DATA_HOME=os.path.join(home, "data"),
                   XDG_CONFIG_HOME=os.path.join(home, "config"), XDG_RUNTIME_DIR=home)
        env.pop("DISPLAY", None)
        env.pop("WAYLAND_DISPLAY", None)

        # No bus at all: nothing to ask, and the host runs without scripting.
        nowhere = dict(env, DBUS_SESSION_BUS_ADDRESS=f"unix:path={home}/no-bus")
        check_not_running(paneward, nowhere, "without a session bus", NO_BUS)
        status, out, err = run([host_binary], nowhere)
        check(status == 3 and out.strip() == "unavailable", f"host without a bus: {status} {out!r}")

        daemon, address = start_bus(home)
        try:
            env["DBUS_SESSION_BUS_ADDRESS"] = address
            check_bad_arguments(paneward, env)
            check_not_running(paneward, env, "before the host")
            host = Host(host_binary, env)
            try:
                check(host.line() == "ready", "the host did not take the name")
                check_method_calls(env, host)
                check_introspection(env)
                check_apply(paneward, env, host)

                status, out, err = run([host_binary], env)
                check(status == 0 and out == "" and err == "Paneward is already running.\n",
                      f"second start: {status} {out!r} {err!r}")
                status, out, err = gdbus_call(env, "{'WindowStateName': <'Full Screen'>}")
                check(out.strip() == "(true,)", "the first host stopped answering")
                host.received()
            finally:
                host.stop()
            check_not_running(paneward, env, "after the host ended")
        finally:
            daemon.terminate()
            daemon.wait(timeout=10)
    print("scripting bus: all checks passed")


if __name__ == "__main__":
    try:
        main()
    except Failure as failure:
        print(f"FAIL: {failure}", file=sys.stderr)
        sys.exit(1)
