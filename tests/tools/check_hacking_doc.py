#!/usr/bin/env python3
"""Keeps docs/hacking.md honest: every path it names exists, every class it names is defined,
and every Class::member it names is declared in that class's header."""
import pathlib
import re
import sys

root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()
doc = root / "docs" / "hacking.md"
text = doc.read_text(encoding="utf-8")

sources = [p for d in ("src", "tests") for p in (root / d).rglob("*") if p.suffix in (".h", ".cpp", ".c")]
source_text = {p: p.read_text(encoding="utf-8", errors="replace") for p in sources}
defined = set()
for body in source_text.values():
    defined.update(re.findall(r"^\s*(?:class|struct)\s+(?:\[\[\w+\]\]\s+)?([A-Z]\w*)\b(?!\s*;)", body, re.M))

# Names of the X protocol and of other programs that the note quotes; not classes of ours.
external = {"BadAccess", "KeyPress", "KeyRelease", "PropertyNotify", "ConfigureNotify",
            "MapNotify", "UnmapNotify", "ClientMessage", "SelectionNotify", "GoogleTest",
            "CTest", "Xvfb", "RandR", "QSocketNotifier", "QSystemTrayIcon", "QMenu", "QSaveFile",
            "QApplication", "QSettings", "QTimer", "QObject"}

problems = []
spans = re.findall(r"`([^`\n]+)`", text)


def path_exists(token: str) -> bool:
    candidate = root / token.rstrip("/")
    if candidate.exists():
        return True
    # A class path without its extension names its header and source.
    return any((root / (token + ext)).exists() for ext in (".h", ".cpp"))


for span in spans:
    token = span.strip()
    if re.fullmatch(r"(src|tests|docs|scripts|resources|\.ci)/[\w./-]*", token):
        if not path_exists(token):
            problems.append(f"path `{token}` does not exist")
        continue
    m = re.fullmatch(r"(?:\w+::)*([A-Z]\w*)::(\w+)(?:\(.*\))?", token)
    if m:
        cls, member = m.groups()
        if cls not in defined:
            problems.append(f"class `{cls}` (in `{token}`) is not defined")
        elif not any(re.search(rf"\b(class|struct)\s+{cls}\b", body) and re.search(rf"\b{member}\b", body)
                     for body in source_text.values()):
            problems.append(f"`{token}`: {cls} declares no {member}")
        continue
    m = re.fullmatch(r"(?:\w+::)*([A-Z][a-z]\w*[A-Z]\w*|[A-Z][a-z]+)", token)
    if m and m.group(1) not in defined and m.group(1) not in external:
        problems.append(f"class `{m.group(1)}` is not defined")

if problems:
    print(f"{doc.relative_to(root)} names what the code does not have:")
    for p in problems:
        print("  -", p)
    sys.exit(1)
print(f"{doc.relative_to(root)}: {len(spans)} names checked")
