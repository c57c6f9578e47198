#!/usr/bin/env python3
"""What `cmake --install` puts on the desktop, installed into a temporary folder: the
program, the desktop entry (desktop-file-validate), the metainfo (appstreamcli validate
--no-net) whose release is the project's version and debian/changelog's, the icons, the man
page (groff -man -ww -z, every command and option of the usage), the D-Bus interface, and the
completion of bash, zsh and fish, each asked for the commands, the options and the state
names after `apply` (from a stand-in paneward).

Usage: check_installed.py BUILD_DIR SOURCE_DIR PROJECT_VERSION
"""

import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

failures = []


def expect(condition, message):
    if not condition:
        failures.append(message)


def run(args, **kwargs):
    return subprocess.run(args, capture_output=True, text=True, timeout=60, **kwargs)


# A stand-in for the installed program: `paneward states` lists two defaults and a state
# whose name has two spaces and brackets in it.
STAND_IN = """#!/bin/sh
[ "$1" = states ] || exit 2
printf 'defaults:\\n  Full Screen  [default]  Alt+1\\n  Centered Large  [default]  Alt+2\\n'
printf 'states:\\n  Left  [half]  [all applications]  Ctrl+Alt+Left\\n'
"""
NAMES = ["Centered Large", "Full Screen", "Left  [half]"]


def check_bash(script, env):
    def complete(*words):
        line = " ".join(f"'{w}'" for w in words)
        code = (f'source "{script}"; COMP_WORDS=({line}); COMP_CWORD={len(words) - 1}; _paneward; '
                'printf "%s\\n" "${COMPREPLY[@]}"')
        result = run(["bash", "-c", code], env=env)
        expect(result.returncode == 0, f"bash completion failed: {result.stderr}")
        return [w for w in result.stdout.split("\n") if w]

    expect(complete("paneward", "") == ["states", "diagnose", "apply", "help", "-h", "--help",
                                         "--version"], f"bash: commands {complete('paneward', '')}")
    expect(complete("paneward", "st") == ["states"], "bash: 'st' does not complete to states")
    expect(complete("paneward", "states", "") == ["--json"], "bash: states offers no --json")
    # The names come quoted for the shell, so that a name with spaces stays one argument.
    expect(complete("paneward", "apply", "") == ["Centered\\ Large", "Full\\ Screen",
                                                 "Left\\ \\ \\[half\\]"],
           f"bash: apply offers {complete('paneward', 'apply', '')}")
    expect(complete("paneward", "apply", "F") == ["Full\\ Screen"], "bash: apply F")
    expect(complete("paneward", "apply", "Full Screen", "") == ["--app"], "bash: no --app")
    expect(complete("paneward", "apply", "X", "--app", "Y", "") == [], "bash: --app twice")


def check_zsh(script, env):
    # The completion function with zsh's completion builtins played by functions that print
    # what they are given.
    def complete(*words):
        code = ("compadd() { if [[ $1 == -a ]]; then shift; local n; for n; do print -rl -- \"${(@P)n}\"; done; "
                "else [[ $1 == -- ]] && shift; print -rl -- \"$@\"; fi }; "
                "_describe() { local -a list; list=(\"${(@P)${@[-1]}}\"); print -rl -- \"${list[@]%%:*}\" }; "
                "_message() { }; "
                f"words=({' '.join(repr(w) for w in words)}); CURRENT={len(words)}; "
                f"source {script}")
        result = run(["zsh", "-f", "-c", code], env=env)
        expect(result.returncode == 0, f"zsh completion failed: {result.stderr}")
        return [w for w in result.stdout.split("\n") if w and w != "--"]

    got = complete("paneward", "")
    expect(got[:4] == ["states", "diagnose", "apply", "help"] and "--version" in got,
           f"zsh: commands {got}")
    expect(complete("paneward", "states", "") == ["--json"], "zsh: states offers no --json")
    expect(complete("paneward", "apply", "") == NAMES, f"zsh: apply offers {complete('paneward', 'apply', '')}")
    expect(complete("paneward", "apply", "Full Screen", "") == ["--app"], "zsh: no --app")


def check_fish(script, env):
    def complete(line):
        result = run(["fish", "--no-config", "-c", "source $argv[1]; complete -C $argv[2]",
                      str(script), line], env=env)
        expect(result.returncode == 0, f"fish completion failed: {result.stderr}")
        return [w.split("\t")[0] for w in result.stdout.split("\n") if w]

    expect(sorted(complete("paneward ")) == ["apply", "diagnose", "help", "states"],
           f"fish: commands {complete('paneward ')}")
    expect("--version" in complete("paneward --"), "fish: no --version")
    expect(complete("paneward states --") == ["--json"], "fish: states offers no --json")
    expect(complete("paneward apply ") == NAMES, f"fish: apply offers {complete('paneward apply ')}")
    expect(complete("paneward apply 'Full Screen' --") == ["--app"], "fish: no --app")


def main():
    build, source, version = sys.argv[1], pathlib.Path(sys.argv[2]), sys.argv[3]
    for tool in ("desktop-file-validate", "appstreamcli", "groff", "bash", "zsh", "fish"):
        if not shutil.which(tool):
            raise SystemExit(f"FAIL: {tool} is missing (scripts/deps --test installs it)")
    with tempfile.TemporaryDirectory() as dest:
        env = dict(os.environ, DESTDIR=dest)
        result = run(["cmake", "--install", build, "--prefix", "/usr"], env=env)
        if result.returncode != 0:
            raise SystemExit(f"FAIL: cmake --install: {result.stdout}{result.stderr}")
        usr = pathlib.Path(dest) / "usr"
        share = usr / "share"
        expect(os.access(usr / "bin" / "paneward", os.X_OK), "no program in bin/")

        entry = share / "applications" / "org.paneward.Paneward.desktop"
        result = run(["desktop-file-validate", str(entry)])
        expect(result.returncode == 0 and not result.stdout.strip(),
               f"desktop-file-validate: {result.stdout}{result.stderr}")
        text = entry.read_text(encoding="utf-8")
        expect("\nIcon=org.paneward.Paneward\n" in text and "\nExec=paneward\n" in text,
               f"the desktop entry's icon or program: {text}")

        metainfo = share / "metainfo" / "org.paneward.Paneward.metainfo.xml"
        result = run(["appstreamcli", "validate", "--no-net", "--no-color", str(metainfo)])
        expect(result.returncode == 0, f"appstreamcli validate: {result.stdout}{result.stderr}")
        tree = ET.parse(metainfo)
        release = tree.find("releases/release").get("version")
        expect(release == version, f"the metainfo's release is {release}, the project {version}")
        changelog = (source / "debian" / "changelog").read_text(encoding="utf-8")
        debian = re.match(r"paneward \(([^)]+)\)", changelog)
        expect(debian and debian.group(1) == version,
               f"debian/changelog's version is {debian and debian.group(1)}, the project {version}")
        images = [i.text for i in tree.iter("image")]
        expect(len(images) >= 4 and all(i.startswith("https://") for i in images),
               f"the metainfo's screenshots: {images}")

        for icon in ("scalable/apps/org.paneward.Paneward.svg",
                     "symbolic/apps/org.paneward.Paneward-symbolic.svg"):
            path = share / "icons" / "hicolor" / icon
            expect(path.is_file() and ET.parse(path).getroot().tag.endswith("svg"), f"no icon {icon}")

        page = share / "man" / "man1" / "paneward.1"
        result = run(["groff", "-man", "-ww", "-z", str(page)], env=dict(os.environ, LC_ALL="C.UTF-8"))
        expect(result.returncode == 0 and not result.stderr, f"groff: {result.stderr}")
        roff = page.read_text(encoding="utf-8")
        expect(f'"Paneward {version}"' in roff, "the man page does not name the version")
        plain = roff.replace("\\-", "-")
        for word in ("states", "--json", "diagnose", "apply", "--app", "--help", "--version",
                     "PANEWARD_PLATFORM", "QT_LOGGING_RULES", "paneward.store", "paneward.x11",
                     "EXIT STATUS", "ApplyWindowStateCommand", "keyEvents.data", "paneward.lock",
                     "org.paneward.Paneward.Agent.desktop"):
            expect(word in plain, f"the man page does not mention {word}")

        expect((share / "dbus-1" / "interfaces" / "org.paneward.Paneward.xml").is_file(),
               "no D-Bus interface")

        stub = pathlib.Path(dest) / "stub"
        stub.mkdir()
        (stub / "paneward").write_text(STAND_IN)
        (stub / "paneward").chmod(0o755)
        shells = dict(os.environ, PATH=f"{stub}:{os.environ['PATH']}")
        check_bash(share / "bash-completion" / "completions" / "paneward", shells)
        zsh = list(share.glob("zsh/*/_paneward"))
        expect(len(zsh) == 1, f"zsh completion: {zsh}")
        if zsh:
            check_zsh(zsh[0], shells)
        check_fish(share / "fish" / "vendor_completions.d" / "paneward.fish", shells)

    if failures:
        for failure in failures:
            print(f"FAIL: {failure}", file=sys.stderr)
        sys.exit(1)
    print("installed files: all checks passed")


if __name__ == "__main__":
    main()
