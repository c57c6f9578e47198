#!/usr/bin/env python3
"""Keeps docs/glossary.md honest: every class its Classes table names is defined in src/,
every class of src/ whose name is written in the glossary's words is in that table, and
every other class name the page quotes exists."""
import pathlib
import re
import sys

root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()
doc = root / "docs" / "glossary.md"
text = doc.read_text(encoding="utf-8")

defined = set()
for path in (root / "src").rglob("*"):
    if path.suffix in (".h", ".cpp"):
        body = path.read_text(encoding="utf-8", errors="replace")
        defined.update(re.findall(r"^\s*(?:class|struct)\s+(?:\[\[\w+\]\]\s+)?([A-Z]\w*)\b(?!\s*;)",
                                  body, re.M))

# The words whose classes the glossary explains: these prefixes and suffixes, and the
# classes the rest of the code is built around.
PREFIXES = ("Accessibility", "AX", "Carbon", "Quartz", "Cocoa", "QMShortcutRecorder",
            "LaunchAgent", "EventHotKey", "EventHandler", "EventTarget", "EventType")
SUFFIXES = ("ViewController",)
NAMED = {"Rect", "Point", "Size", "WindowState", "Model", "PanewardUtils", "BoxedValue",
         "StatusItemController", "AppDelegate", "ApplyWindowStateCommand", "Settings",
         "SoundHelper", "Tracking"}


def glossary_word(name: str) -> bool:
    return name in NAMED or name.startswith(PREFIXES) or name.endswith(SUFFIXES)


classes_section = re.search(r"^## Classes\n(.*?)(?=^## |\Z)", text, re.M | re.S)
if not classes_section:
    print(f"{doc.relative_to(root)} has no Classes section")
    sys.exit(1)
listed = set()
for line in classes_section.group(1).splitlines():
    cells = line.split("|")
    if len(cells) > 2:
        listed.update(re.findall(r"`([A-Za-z_]\w*)`", cells[1]))

problems = [f"`{name}` is in the table but no class of src/ has that name"
            for name in sorted(listed - defined)]
problems += [f"class `{name}` of src/ is missing from the table"
             for name in sorted(n for n in defined if glossary_word(n) and n not in listed)]
for token in re.findall(r"`([^`\n]+)`", text):
    m = re.fullmatch(r"(?:\w+::)*([A-Z][a-z]\w*)", token)
    if m and m.group(1) not in defined:
        problems.append(f"`{token}` names no class of src/")

if problems:
    print(f"{doc.relative_to(root)} and src/ disagree:")
    for p in dict.fromkeys(problems):
        print("  -", p)
    sys.exit(1)
print(f"{doc.relative_to(root)}: {len(listed)} classes checked")
