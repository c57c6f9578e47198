#!/usr/bin/env python3
"""cmake/BuildInfo.cmake, which the build runs before each compile of what names the build:
the header names the commit the tree is at now (not the one it was configured at), marks a
changed tree, is left untouched while nothing changed (so nothing recompiles), takes the
values a package build passes in over git, and says "no commit" without a repository.

Usage: check_build_info.py SOURCE_DIR
"""

import os
import pathlib
import subprocess
import sys
import tempfile

failures = []


def expect(condition, message):
    if not condition:
        failures.append(message)


def git(repo, *args):
    env = dict(os.environ, GIT_AUTHOR_NAME="t", GIT_AUTHOR_EMAIL="t@t", GIT_COMMITTER_NAME="t",
               GIT_COMMITTER_EMAIL="t@t")
    return subprocess.run(["git", "-C", str(repo), *args], check=True, capture_output=True,
                          text=True, env=env).stdout.strip()


def write_header(script, repo, header, **values):
    args = ["cmake", f"-DSOURCE_DIR={repo}", f"-DOUTPUT={header}", "-DBUILD_TYPE=Debug"]
    args += [f"-D{key}={value}" for key, value in values.items()]
    subprocess.run([*args, "-P", str(script)], check=True, capture_output=True, timeout=30)
    return header.read_text()


def main():
    script = pathlib.Path(sys.argv[1]) / "cmake" / "BuildInfo.cmake"
    with tempfile.TemporaryDirectory() as tmp:
        repo = pathlib.Path(tmp) / "repo"
        repo.mkdir()
        header = pathlib.Path(tmp) / "BuildInfo.h"
        git(repo, "init", "-q")
        (repo / "file").write_text("one\n")
        git(repo, "add", "file")
        git(repo, "commit", "-qm", "one")
        first = git(repo, "rev-parse", "--short", "HEAD")

        text = write_header(script, repo, header)
        expect(f'#define PANEWARD_BUILD_ID "git {first}, Debug"' in text, f"first commit: {text}")
        expect('#define PANEWARD_BUILD_NUMBER "1"' in text, f"first build number: {text}")

        # Nothing changed: the header keeps its time, so nothing that includes it recompiles.
        os.utime(header, (1, 1))
        write_header(script, repo, header)
        expect(header.stat().st_mtime == 1, "an unchanged tree rewrote the header")

        (repo / "file").write_text("two\n")
        expect(f'"git {first}-dirty, Debug"' in write_header(script, repo, header),
               "a changed working tree is not marked dirty")
        git(repo, "commit", "-qam", "two")
        second = git(repo, "rev-parse", "--short", "HEAD")
        text = write_header(script, repo, header)
        expect(f'"git {second}, Debug"' in text and '"2"' in text, f"a new commit: {text}")

        # A package build's tree has no repository: the values passed in win.
        text = write_header(script, repo, header, DESCRIBE="v9-1-gabc", BUILD_NUMBER="77",
                            BUILD_TYPE="None")
        expect('"git v9-1-gabc"' in text and '"77"' in text, f"values passed in: {text}")
        # Nothing that would end the string literal gets through.
        text = write_header(script, repo, header, DESCRIBE='x"y\\z')
        expect('"git x_y_z, Debug"' in text, f"quotes in a value: {text}")

        bare = pathlib.Path(tmp) / "bare"
        bare.mkdir()
        text = write_header(script, bare, header)
        expect('"git no commit, Debug"' in text, f"no repository: {text}")

    if failures:
        for failure in failures:
            print(f"FAIL: {failure}", file=sys.stderr)
        sys.exit(1)
    print("build info: all checks passed")


if __name__ == "__main__":
    main()
