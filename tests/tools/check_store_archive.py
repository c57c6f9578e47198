#!/usr/bin/env python3
"""Independent check of the window state store file, with Python's own plist reader.

1. Runs `paneward states` in an empty home and checks the file it writes: gzip, a binary
   property list, and the keyed-archive structure the platform's archiver writes (top-level
   keys, "$null" at 0, root at 1, class chains, one description per class, one true and one
   false entry, every reference in range, the four default states with their keys, types
   and values, the size text).
2. Writes archives in the platform archiver's layout (scalars inline and as references,
   immutable and mutable containers, mutable strings, XML and binary, compressed or not,
   keys missing) and checks that `paneward states --json` reads each back exactly and
   leaves the file as it was.
3. The listing's notices, with standard error going to a file: a damaged store and one that
   cannot be read are left exactly as they are, the notice names the path, the exit status
   is 1. Run as root, the unreadable case and a run without HOME (the home folder then
   comes from the password database) use an unprivileged user, for whom permissions hold.
4. Names with control characters (escape sequences, line breaks, bidi overrides) are shown
   escaped in the listing and exactly in valid JSON.

Usage: check_store_archive.py PATH_TO_PANEWARD PATH_TO_STORE_REWRITE
"""

import gzip
import json
import os
import plistlib
import subprocess
import sys
import tempfile

UID = plistlib.UID
STATE_KEYS = [
    "WindowState.PrefersDisplay", "WindowState.IsGlobal", "WindowState.AppBundleId",
    "WindowState.AppName", "WindowState.OriginalWindowRect",
    "WindowState.OriginalQuartzDisplayBounds", "WindowState.WindowStateName",
    "WindowState.IsDefault", "WindowState.CenterWindow", "WindowState.WindowScale",
    "WindowState.KeyEvent",
]
DEFAULTS = [("Full Screen", 1.0, 18), ("Centered Large", 0.9, 19),
            ("Centered Medium", 0.8, 20), ("Centered Small", 0.65, 21)]
OPTION = 0x80000


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def states_env(home):
    env = dict(os.environ)
    env.update(HOME=home, XDG_DATA_HOME=os.path.join(home, "data"),
               XDG_CONFIG_HOME=os.path.join(home, "config"))
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    return env


def run_states_raw(binary, env, *args, user=None, timeout=60):
    """Runs the listing with standard error going to a file (never a terminal); returns
    the exit status, standard output and standard error as text."""
    with tempfile.TemporaryFile() as err:
        result = subprocess.run([binary, "states", *args], env=env, stdout=subprocess.PIPE,
                                stderr=err, timeout=timeout, user=user)
        err.seek(0)
        return result.returncode, result.stdout.decode("utf-8"), err.read().decode("utf-8")


def run_states(binary, home, *args, timeout=60):
    code, out, err = run_states_raw(binary, states_env(home), *args, timeout=timeout)
    check(code == 0, f"paneward states {' '.join(args)} exited {code}: {err!r}")
    return out


def store_file(home):
    return os.path.join(home, "data", "Paneward", "keyEvents.data")


# ---------------------------------------------------------------- reading our archive

class ArchiveReader:
    def __init__(self, archive):
        check(isinstance(archive, dict), "archive is not a dictionary")
        check(set(archive) == {"$archiver", "$version", "$top", "$objects"},
              f"top-level keys {sorted(archive)}")
        check(archive["$archiver"] == "NSKeyedArchiver", "$archiver")
        check(type(archive["$version"]) is int and archive["$version"] == 100000, "$version")
        check(archive["$top"] == {"root": UID(1)}, f"$top {archive['$top']}")
        self.objects = archive["$objects"]
        check(isinstance(self.objects, list) and self.objects[0] == "$null", "$objects[0]")
        self.check_references(archive)

    def check_references(self, node):
        if isinstance(node, UID):
            check(node.data < len(self.objects), f"UID {node.data} out of range")
        elif isinstance(node, dict):
            check(not ("CF$UID" in node and len(node) == 1), "CF$UID dictionary in binary")
            for value in node.values():
                self.check_references(value)
        elif isinstance(node, list):
            for value in node:
                self.check_references(value)

    def ref(self, uid):
        check(isinstance(uid, UID), f"expected a UID, found {uid!r}")
        return self.objects[uid.data]

    def classes(self, obj):
        check(isinstance(obj, dict) and isinstance(obj.get("$class"), UID), f"not an object: {obj!r}")
        description = self.ref(obj["$class"])
        check(set(description) == {"$classname", "$classes"}, f"class description {description}")
        check(description["$classes"][0] == description["$classname"], "class chain head")
        return description["$classes"]


def check_written_file(path):
    """Checks the layout of a store file we wrote; returns the decoded root."""
    raw = open(path, "rb").read()
    check(raw[:3] == b"\x1f\x8b\x08", "not a gzip stream")
    check(raw[8] == 2, f"gzip XFL {raw[8]} is not that of level 9")
    content = gzip.decompress(raw)
    check(content.startswith(b"bplist00"), "not a binary property list")
    reader = ArchiveReader(plistlib.loads(content))
    objects = reader.objects

    names = [o["$classname"] for o in objects if isinstance(o, dict) and "$classname" in o]
    check(len(names) == len(set(names)), f"a class described twice: {names}")
    check(sum(1 for o in objects if o is True) <= 1 and sum(1 for o in objects if o is False) <= 1,
          "more than one true or false entry")

    root = objects[1]
    check(reader.classes(root) == ["NSMutableDictionary", "NSDictionary", "NSObject"],
          "root class chain")
    keys = [reader.ref(k) for k in root["NS.keys"]]
    check(len(keys) == len(root["NS.objects"]), "keys and values differ in count")
    lists = {}
    for key, value in zip(keys, root["NS.objects"]):
        check(isinstance(key, str), f"list key {key!r}")
        array = reader.ref(value)
        check(reader.classes(array) == ["NSMutableArray", "NSArray", "NSObject"], "list class chain")
        lists[key] = [decode_written_state(reader, reader.ref(u)) for u in array["NS.objects"]]
    return lists


def decode_written_state(reader, obj):
    check(reader.classes(obj) == ["WindowState", "NSObject"], "state class chain")
    keys = [k for k in obj if k != "$class"]
    expected = [k for k in STATE_KEYS if k != "WindowState.KeyEvent" or k in obj]
    check(keys == expected, f"state keys {keys}")
    check(list(obj)[-1] == "$class", "$class is not the last key")
    value = {k: reader.ref(obj[k]) for k in keys}
    for k in ("PrefersDisplay", "IsGlobal", "IsDefault", "CenterWindow"):
        check(type(value["WindowState." + k]) is bool, f"{k} is not a boolean")
    for k in ("AppBundleId", "AppName", "WindowStateName"):
        uid = obj["WindowState." + k]
        check(uid.data == 0 or isinstance(reader.ref(uid), str), f"{k} is not text or nil")
    for k in ("OriginalWindowRect", "OriginalQuartzDisplayBounds"):
        check(isinstance(value["WindowState." + k], str), f"{k} is not text")
    scale = value["WindowState.WindowScale"]
    check(reader.classes(scale) == ["NSValue", "NSObject"], "scale class chain")
    check(type(scale["NS.special"]) is int and scale["NS.special"] == 2, "NS.special inline 2")
    size_text = reader.ref(scale["NS.sizeval"])
    check(isinstance(size_text, str), "NS.sizeval is not text")
    state = {"name": value["WindowState.WindowStateName"], "size": size_text,
             "isDefault": value["WindowState.IsDefault"],
             "center": value["WindowState.CenterWindow"],
             "global": value["WindowState.IsGlobal"],
             "bundle": obj["WindowState.AppBundleId"], "rect": value["WindowState.OriginalWindowRect"],
             "key": None}
    if "WindowState.KeyEvent" in obj:
        event = value["WindowState.KeyEvent"]
        check(reader.classes(event) == ["CarbonKeyEvent", "NSObject"], "key event class chain")
        check([k for k in event if k != "$class"] == ["keyCode", "modifierFlags", "tag"],
              "key event keys")
        numbers = [reader.ref(event[k]) for k in ("keyCode", "modifierFlags", "tag")]
        check(all(type(n) is int for n in numbers), "key event numbers")
        state["key"] = tuple(numbers)
    return state


def size_text(w, h):
    return "{%s, %s}" % ("%.17g" % w, "%.17g" % h)


def check_first_start(binary):
    with tempfile.TemporaryDirectory() as home:
        text = run_states(binary, home)
        check("Full Screen" in text and "  Alt+1\n" in text, f"human listing: {text!r}")
        # The user default "ShortcutSymbols" switches the listing to the glyph text.
        os.makedirs(os.path.join(home, "config", "Paneward"), exist_ok=True)
        with open(os.path.join(home, "config", "Paneward", "Paneward.conf"), "w") as conf:
            conf.write("[General]\nShortcutSymbols=true\n")
        text = run_states(binary, home)
        check("  ⌥1\n" in text and "Alt+1" not in text, f"listing with symbols: {text!r}")
        shortcuts = [s["keyEvent"]["shortcut"]
                     for s in json.loads(run_states(binary, home, "--json"))["defaults"]]
        # The JSON keeps the words for scripts.
        check(shortcuts == ["Alt+1", "Alt+2", "Alt+3", "Alt+4"],
              f"JSON shortcuts with symbols: {shortcuts!r}")
        lists = check_written_file(store_file(home))
        check(list(lists) == ["defaults"], f"lists {list(lists)}")
        states = lists["defaults"]
        check([s["name"] for s in states] == [d[0] for d in DEFAULTS], "default names in order")
        for state, (name, scale, code) in zip(states, DEFAULTS):
            check(state["size"] == size_text(scale, scale), f"{name}: size text {state['size']}")
            check(state["isDefault"] and state["center"] and not state["global"], f"{name}: flags")
            check(state["bundle"] == UID(0), f"{name}: bundle id is not nil")
            check(state["rect"] == "{{0, 0}, {0, 0}}", f"{name}: rect {state['rect']}")
            check(state["key"] == (code, OPTION, 0), f"{name}: key event {state['key']}")
        # A second run reads the file and writes the same content.
        before = gzip.decompress(open(store_file(home), "rb").read())
        run_states(binary, home)
        after = gzip.decompress(open(store_file(home), "rb").read())
        check(before == after, "a second run changed the archive")


# ------------------------------------------------------- writing the platform's layout

class PlatformLayoutArchiver:
    """Objects take their index when first met, contents follow, class descriptions after
    the first object of the class; booleans shared, as the platform's archiver does."""

    def __init__(self, mutable, inline_scalars):
        self.objects = ["$null"]
        self.classes = {}
        self.shared = {}
        self.mutable = mutable
        self.inline = inline_scalars

    def cls(self, chain):
        if chain[0] not in self.classes:
            self.objects.append({"$classes": chain, "$classname": chain[0]})
            self.classes[chain[0]] = len(self.objects) - 1
        return UID(self.classes[chain[0]])

    def plain(self, value):
        if value is None:
            return UID(0)
        if isinstance(value, bool) and value in self.shared:
            return self.shared[value]
        self.objects.append(value)
        uid = UID(len(self.objects) - 1)
        if isinstance(value, bool):
            self.shared[value] = uid
        return uid

    def container(self, fill, chain):
        index = len(self.objects)
        self.objects.append(None)
        obj = fill()
        obj["$class"] = self.cls(chain)
        self.objects[index] = obj
        return UID(index)

    def string(self, text, mutable_string):
        if text is None or not mutable_string:
            return self.plain(text)
        return self.container(lambda: {"NS.string": text},
                              ["NSMutableString", "NSString", "NSObject"])

    def array(self, items):
        chain = (["NSMutableArray", "NSArray", "NSObject"] if self.mutable
                 else ["NSArray", "NSObject"])
        return self.container(lambda: {"NS.objects": [item() for item in items]}, chain)

    def dictionary(self, pairs):
        chain = (["NSMutableDictionary", "NSDictionary", "NSObject"] if self.mutable
                 else ["NSDictionary", "NSObject"])

        def fill():
            keys = [self.plain(k) for k, _ in pairs]
            return {"NS.keys": keys, "NS.objects": [v() for _, v in pairs]}
        return self.container(fill, chain)

    def scalar(self, obj, key, value):
        obj[key] = value if self.inline else self.plain(value)

    def state(self, s, omit=(), mutable_strings=False):
        def fill():
            o = {}
            put = lambda key, fn: None if key in omit else o.__setitem__("WindowState." + key, fn())
            if "PrefersDisplay" not in omit:
                self.scalar(o, "WindowState.PrefersDisplay", s["prefersDisplay"])
            if "IsGlobal" not in omit:
                self.scalar(o, "WindowState.IsGlobal", s["isGlobal"])
            put("AppBundleId", lambda: self.string(s["appBundleId"], mutable_strings))
            put("AppName", lambda: self.string(s["appName"], mutable_strings))
            put("OriginalWindowRect", lambda: self.plain(rect_text(s["originalWindowRect"])))
            put("OriginalQuartzDisplayBounds",
                lambda: self.plain(rect_text(s["originalQuartzDisplayBounds"])))
            put("WindowStateName", lambda: self.string(s["windowStateName"], mutable_strings))
            if "IsDefault" not in omit:
                self.scalar(o, "WindowState.IsDefault", s["isDefault"])
            if "CenterWindow" not in omit:
                self.scalar(o, "WindowState.CenterWindow", s["centerWindow"])
            put("WindowScale", lambda: self.container(
                lambda: {"NS.special": 2, "NS.sizeval": self.plain(size_text(*s["windowScale"]))},
                ["NSValue", "NSObject"]))
            if s["keyEvent"] is not None and "KeyEvent" not in omit:
                o["WindowState.KeyEvent"] = self.key_event(s["keyEvent"], omit)
            return o
        return self.container(fill, ["WindowState", "NSObject"])

    def key_event(self, k, omit):
        def fill():
            o = {}
            for key in ("keyCode", "modifierFlags", "tag"):
                if key not in omit:
                    self.scalar(o, key, k[key])
            return o
        return self.container(fill, ["CarbonKeyEvent", "NSObject"])

    def finish(self, root_uid):
        check(root_uid == UID(1), "root is not at 1")
        return {"$version": 100000, "$archiver": "NSKeyedArchiver", "$top": {"root": root_uid},
                "$objects": self.objects}


def rect_text(r):
    return "{{%s, %s}, {%s, %s}}" % tuple("%.17g" % v for v in r)


def to_xml_form(node):
    if isinstance(node, UID):
        return {"CF$UID": node.data}
    if isinstance(node, dict):
        return {k: to_xml_form(v) for k, v in node.items()}
    if isinstance(node, list):
        return [to_xml_form(v) for v in node]
    return node


def new_state(**fields):
    s = {"windowStateName": None, "isDefault": False, "isGlobal": False, "centerWindow": False,
         "prefersDisplay": False, "appBundleId": None, "appName": None, "windowScale": [0.0, 0.0],
         "originalWindowRect": [0.0, 0.0, 0.0, 0.0],
         "originalQuartzDisplayBounds": [0.0, 0.0, 0.0, 0.0], "keyEvent": None}
    s.update(fields)
    return s


def expected_json(lists, omit):
    """What the reader must report: omitted keys take their missing-key values."""
    zero = new_state()
    out = {}
    for key, states in lists.items():
        out[key] = []
        for s in states:
            e = dict(s)
            for field, archive_key in (("prefersDisplay", "PrefersDisplay"),
                                       ("isGlobal", "IsGlobal"), ("appBundleId", "AppBundleId"),
                                       ("appName", "AppName"),
                                       ("originalWindowRect", "OriginalWindowRect"),
                                       ("originalQuartzDisplayBounds", "OriginalQuartzDisplayBounds"),
                                       ("windowStateName", "WindowStateName"),
                                       ("isDefault", "IsDefault"), ("centerWindow", "CenterWindow"),
                                       ("windowScale", "WindowScale"), ("keyEvent", "KeyEvent")):
                if archive_key in omit:
                    e[field] = zero[field]
            if e["keyEvent"] is not None:
                k = {name: (0 if name in omit else e["keyEvent"][name])
                     for name in ("keyCode", "modifierFlags", "tag")}
                # Without stored flags the text loses its modifier words.
                shortcut = e["keyEvent"]["shortcut"]
                k["shortcut"] = shortcut.split("+")[-1] if "modifierFlags" in omit else shortcut
                e["keyEvent"] = k
            out[key].append(e)
    return out


LISTS = {
    "defaults": [new_state(windowStateName="Full Screen", isDefault=True, centerWindow=True,
                           windowScale=[1.0, 1.0],
                           keyEvent={"keyCode": 18, "modifierFlags": OPTION, "tag": 0,
                                     "shortcut": "Alt+1"}),
                 new_state(windowStateName="Centered Small", isDefault=True, centerWindow=True,
                           windowScale=[0.65, 0.65],
                           keyEvent={"keyCode": 21, "modifierFlags": OPTION, "tag": -3,
                                     "shortcut": "Alt+4"})],
    "globals": [new_state(windowStateName="Überall ✓", isGlobal=True, prefersDisplay=True,
                          originalWindowRect=[-1920.0, 23.5, 960.25, 1057.0],
                          originalQuartzDisplayBounds=[-1920.0, 0.0, 1920.0, 1080.0])],
    "org.example.Editor": [new_state(windowStateName="Left", appBundleId="org.example.Editor",
                                     appName="Editor",
                                     originalWindowRect=[146.33333333333337, 728.33333333333337,
                                                         135.66666666666663, 69.666666666666629],
                                     originalQuartzDisplayBounds=[0.0, 0.0, 1440.0, 900.0],
                                     keyEvent={"keyCode": 123, "modifierFlags": 0x100000 | 0x20000,
                                               "tag": 0, "shortcut": "Shift+Super+Left"})],
}

VARIANTS = [
    # (name, mutable containers, inline scalars, mutable strings, XML, gzip, omitted keys)
    ("binary, gzip, immutable, inline scalars", False, True, False, False, True, ()),
    ("binary, raw, mutable, referenced scalars, mutable strings", True, False, True, False, False, ()),
    ("XML, raw, keys missing", False, False, False, True, False,
     ("WindowScale", "AppName", "KeyEvent", "CenterWindow")),
    ("XML, gzip, key event with only keyCode", True, True, True, True, True,
     ("modifierFlags", "tag")),
]


def write_platform_archive(path, mutable, inline, mutable_strings, xml, compress, omit,
                           lists=LISTS):
    a = PlatformLayoutArchiver(mutable, inline)
    root = a.dictionary([(key, (lambda states=states: a.array(
        [lambda s=s: a.state(s, omit, mutable_strings) for s in states])))
        for key, states in lists.items()])
    archive = a.finish(root)
    if xml:
        data = plistlib.dumps(to_xml_form(archive), fmt=plistlib.FMT_XML)
    else:
        data = plistlib.dumps(archive, fmt=plistlib.FMT_BINARY, sort_keys=False)
    if compress:
        data = gzip.compress(data)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def check_reads_platform_archives(binary):
    for name, mutable, inline, mutable_strings, xml, compress, omit in VARIANTS:
        with tempfile.TemporaryDirectory() as home:
            write_platform_archive(store_file(home), mutable, inline, mutable_strings, xml, compress,
                                omit)
            with open(store_file(home), "rb") as f:
                written = f.read()
            got = json.loads(run_states(binary, home, "--json"))
            want = expected_json(LISTS, omit)
            check(set(got) == set(want), f"{name}: lists {sorted(got)}")
            for key in want:
                check(len(got[key]) == len(want[key]), f"{name}: {key} holds {len(got[key])}")
                for g, w in zip(got[key], want[key]):
                    check(g == w, f"{name}: {key}:\n  got  {g}\n  want {w}")
            # The listing only reads: the file is the one written above, byte for byte.
            with open(store_file(home), "rb") as f:
                check(f.read() == written, f"{name}: the listing changed the file")
            check(os.listdir(os.path.dirname(store_file(home))) == ["keyEvents.data"],
                  f"{name}: files beside the store")


NOBODY = 65534


def open_to(*paths):
    """Makes the folders reachable, and the files readable, for the unprivileged user."""
    for path in paths:
        os.chmod(path, 0o755)


def check_notices(binary):
    # A damaged store: the listing leaves it in place (no file set aside, none written).
    with tempfile.TemporaryDirectory() as home:
        path = store_file(home)
        os.makedirs(os.path.dirname(path))
        with open(path, "wb") as f:
            f.write(b"\x00\xffnot a store")
        code, out, err = run_states_raw(binary, states_env(home))
        check(code == 1, f"damaged store: exit {code}")
        check(path in err and "could not be read" in err and "left in place" in err,
              f"damaged store: notice {err!r}")
        check(out == "", f"damaged store: listed {out!r}")
        check(open(path, "rb").read() == b"\x00\xffnot a store", "damaged store changed")
        check(os.listdir(os.path.dirname(path)) == ["keyEvents.data"], "damaged store moved")

    # A store that cannot be opened for reading is not damage: left as it is.
    with tempfile.TemporaryDirectory() as home:
        path = store_file(home)
        write_platform_archive(path, False, True, False, False, True, ())
        before = open(path, "rb").read()
        os.chmod(path, 0)
        user = None
        if os.geteuid() == 0:
            user = NOBODY
            open_to(home, os.path.join(home, "data"), os.path.dirname(path))
        code, out, err = run_states_raw(binary, states_env(home), user=user)
        check(code == 1, f"unreadable store: exit {code}, {err!r}")
        check(path in err and "cannot be read" in err and "Permission denied" in err,
              f"unreadable store: notice {err!r}")
        check(out == "", f"unreadable store: listed {out!r}")
        os.chmod(path, 0o600)
        check(open(path, "rb").read() == before, "unreadable store changed")
        check(os.listdir(os.path.dirname(path)) == ["keyEvents.data"], "unreadable store moved")

    # Without HOME the folders come from the password database. Only checked where the
    # account's home cannot be created, so that nothing is written outside the test.
    if os.geteuid() == 0:
        import pwd
        pw_home = pwd.getpwuid(NOBODY).pw_dir
        if not os.path.exists(pw_home):
            env = states_env("/unused")
            for name in ("HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME"):
                env.pop(name)
            code, out, err = run_states_raw(binary, env, user=NOBODY)
            check(code == 1, f"without HOME: exit {code}")
            check(os.path.join(pw_home, ".local", "share") in err,
                  f"without HOME: the folder is not under {pw_home}: {err!r}")


CONTROL_NAME = "A\x1b]0;pwned\x07B\rC\nD\u2028E\u202eF\\G"
# A state's name loads without its control and direction characters (line breaks as spaces);
# what else the listing shows of the file is escaped.
CONTROL_KEPT = "A]0;pwnedB C D EF\\G"
CONTROL_SHOWN = "A]0;pwnedB C D EF\\\\G"


def check_control_characters(binary):
    with tempfile.TemporaryDirectory() as home:
        lists = {"defaults": [],
                 "org.example.\x1b[2J": [new_state(windowStateName=CONTROL_NAME,
                                                   appBundleId="org.example.\x1b[2J",
                                                   appName="Ed\u202eitor"),
                                         new_state(windowStateName="\u202e\u202c ",
                                                   appBundleId="org.example.\x1b[2J",
                                                   appName="Editor")]}
        a = PlatformLayoutArchiver(True, True)
        root = a.dictionary([(key, (lambda states=states: a.array(
            [lambda s=s: a.state(s) for s in states]))) for key, states in lists.items()])
        data = plistlib.dumps(a.finish(root), fmt=plistlib.FMT_BINARY, sort_keys=False)
        os.makedirs(os.path.dirname(store_file(home)))
        with open(store_file(home), "wb") as f:
            f.write(gzip.compress(data))
        def raw_controls(text):
            return [c for c in text if (ord(c) < 0x20 and c != "\n") or 0x7f <= ord(c) < 0xa0
                    or c in "\u2028\u2029\u202a\u202b\u202c\u202d\u202e\u2066\u2067\u2068\u2069"]
        text = run_states(binary, home)
        check(not raw_controls(text), f"raw control characters in the listing: {text!r}")
        check(CONTROL_SHOWN in text, f"escaped name missing: {text!r}")
        check("  (no name)  [application Editor]" in text, f"blank name not shown: {text!r}")
        check("org.example.\\x1b[2J:" in text and "Ed\\u202eitor" in text,
              f"escaped key or application missing: {text!r}")
        text = run_states(binary, home, "--json")
        check(not raw_controls(text), f"raw control characters in the JSON listing: {text!r}")
        got = json.loads(text)
        state = got["org.example.\x1b[2J"][0]
        check(state["windowStateName"] == CONTROL_KEPT and state["appName"] == "Ed\u202eitor",
              f"JSON names: {state!r}")


KEY_EVENTS = [{"keyCode": 18, "modifierFlags": OPTION, "tag": 0, "shortcut": "Alt+1"},
              {"keyCode": 21, "modifierFlags": OPTION, "tag": -3, "shortcut": "Alt+4"},
              {"keyCode": 123, "modifierFlags": 0x100000 | 0x20000, "tag": 7,
               "shortcut": "Shift+Super+Left"}]


def large_lists(count):
    """`count` states: a few under "defaults" and "globals", the rest under 40 applications;
    non-ASCII names now and then, a key event on every third."""
    lists = {"defaults": [], "globals": []}
    for i in range(count):
        fields = dict(windowStateName=("État %d ✓" if i % 11 == 0 else "State %d") % i,
                      originalWindowRect=[float(i % 1920), float(-(i % 1080)), 300.5 + i % 900,
                                          200.0 + i % 700],
                      originalQuartzDisplayBounds=[0.0, 0.0, 2560.0, 1440.0],
                      windowScale=[0.0, 0.0], prefersDisplay=i % 5 == 0,
                      keyEvent=dict(KEY_EVENTS[i % 9 // 3]) if i % 3 == 0 else None)
        if i < 4:
            key = "defaults"
            fields.update(isDefault=True, centerWindow=True, windowScale=[0.65, 0.65])
        elif i % 7 == 0:
            key = "globals"
            fields.update(isGlobal=True)
        else:
            key = "org.example.App%d" % (i % 40)
            fields.update(appBundleId=key, appName="App %d" % (i % 40))
        lists.setdefault(key, []).append(new_state(**fields))
    return lists


def check_large_store(binary, rewrite, count):
    """A store of `count` states read by us, rewritten by us (the application's reader and
    writer, through store_rewrite; the listing never rewrites) and read back by plistlib:
    the same states in the same order, whatever widths the references and offsets take."""
    lists = large_lists(count)
    with tempfile.TemporaryDirectory() as home:
        write_platform_archive(store_file(home), True, False, False, False, True, (), lists)
        got = json.loads(run_states(binary, home, "--json", timeout=600))
        want = expected_json(lists, ())
        check(got == want, f"{count} states: the listing differs from the store")
        result = subprocess.run([rewrite, store_file(home)], capture_output=True, timeout=600)
        check(result.returncode == 0, f"{count} states: store_rewrite: {result.stderr!r}")
        raw = gzip.decompress(open(store_file(home), "rb").read())
        trailer = raw[-32:]
        written = check_written_file(store_file(home))
        check(set(written) == set(lists), f"{count} states: rewritten lists {sorted(written)[:5]}")
        for key, states in lists.items():
            check(len(written[key]) == len(states), f"{count} states: {key} count")
            for w, s in zip(written[key], states):
                k = s["keyEvent"]
                check(w["name"] == s["windowStateName"] and w["rect"] == rect_text(
                    s["originalWindowRect"]) and w["global"] == s["isGlobal"] and
                    w["size"] == size_text(*s["windowScale"]) and
                    w["key"] == (None if k is None else (k["keyCode"], k["modifierFlags"], k["tag"])),
                    f"{count} states: {key}: {w} is not {s}")
        return trailer[6], trailer[7], len(raw)


# Stores from small to large: references and offsets of 2 and 4 bytes (the first start
# above has 1-byte ones).
LARGE_STORES = [int(n) for n in os.environ.get("STORE_CHECK_SIZES", "40,1000,10000,100000").split(",")]


def main():
    if len(sys.argv) != 3:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    binary, rewrite = sys.argv[1], sys.argv[2]
    try:
        check_first_start(binary)
        check_reads_platform_archives(binary)
        check_notices(binary)
        check_control_characters(binary)
        large = [check_large_store(binary, rewrite, n) for n in LARGE_STORES]
    except Failure as failure:
        print(f"FAIL: {failure}", file=sys.stderr)
        return 1
    print(f"store archive checks passed: first start, {len(VARIANTS)} platform-layout archives, "
          "notices, control characters, "
          + ", ".join(f"{n} states (offsets {o} B, references {r} B, {size} B)"
                      for n, (o, r, size) in zip(LARGE_STORES, large)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
