#!/usr/bin/env python3
"""The package groups of scripts/deps: building and running need no test or lint tools, the
tests' group holds what the tests use, and no flag means every group.

Usage: check_deps_groups.py PROJECT_SOURCE_DIR
"""

import os
import subprocess
import sys


def packages(root, *flags):
    result = subprocess.run([os.path.join(root, "scripts", "deps"), *flags, "--list"],
                            capture_output=True, text=True, timeout=30)
    if result.returncode != 0:
        raise SystemExit(f"FAIL: scripts/deps {' '.join(flags)} --list exited "
                         f"{result.returncode}: {result.stderr}")
    return set(result.stdout.split())


def main():
    root = sys.argv[1]
    failures = []

    def expect(condition, message):
        if not condition:
            failures.append(message)

    run = packages(root, "--run")
    demo = packages(root, "--demo")
    test = packages(root, "--test")
    ci = packages(root, "--test", "--check")
    package = packages(root, "--package")
    everything = packages(root)
    gnome = packages(root, "--gnome")

    building = {"cmake", "ninja-build", "g++", "qt6-base-dev", "libplist-dev", "zlib1g-dev",
                "libxcb1-dev", "libxkbcommon-x11-dev"}
    testing = {"libgtest-dev", "xvfb", "openbox", "fluxbox", "xfwm4", "trayer", "strace"}
    toolchains = {"clang", "clang-format", "clang-tidy", "libclang-rt-dev"}

    expect(building <= run, f"--run lacks {sorted(building - run)}")
    expect(not run & (testing | toolchains), f"--run holds {sorted(run & (testing | toolchains))}")
    expect(run <= demo and "xvfb" in demo and "icewm" in demo, f"--demo is {sorted(demo)}")
    expect(not demo & toolchains, f"--demo holds {sorted(demo & toolchains)}")
    expect(demo | testing <= test, f"--test lacks {sorted((demo | testing) - test)}")
    expect(not test & toolchains, f"--test holds {sorted(test & toolchains)}")
    expect(ci == test | {"clang-format"}, f"--test --check adds {sorted(ci - test)}")
    # The package's build and its smoke test on a private desktop, without the test suite's
    # toolchains.
    packaging = {"debhelper", "dpkg-dev", "lintian", "appstream", "desktop-file-utils", "man-db"}
    expect(run | packaging | {"xvfb", "icewm", "xdotool"} <= package,
           f"--package lacks {sorted((run | packaging | {'xvfb', 'icewm', 'xdotool'}) - package)}")
    expect(not package & (toolchains | {"libgtest-dev", "openbox"}),
           f"--package holds {sorted(package & (toolchains | {'libgtest-dev', 'openbox'}))}")
    expect({"desktop-file-utils", "appstream", "groff-base", "zsh", "fish"} <= test,
           "--test lacks the checks of the installed files")
    expect(test | package | toolchains <= everything,
           f"no flag lacks {sorted((test | package | toolchains) - everything)}")
    expect(run <= gnome and {"gnome-shell", "python3-dbusmock", "qt6-wayland"} <= gnome,
           f"--gnome is {sorted(gnome)}")
    expect("gnome-shell" not in run | test, "--run or --test holds the GNOME Shell")
    expect(gnome <= everything, f"no flag lacks {sorted(gnome - everything)}")
    expect("extra-package" in packages(root, "--run", "extra-package"),
           "a package named as an argument is not added")

    if failures:
        for failure in failures:
            print(f"FAIL: {failure}", file=sys.stderr)
        sys.exit(1)
    print("deps groups: all checks passed")


if __name__ == "__main__":
    main()
