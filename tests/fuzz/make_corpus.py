#!/usr/bin/env python3
"""Writes a corpus of damaged store files: each sample as it is, gzipped, truncated at many
points, with bytes flipped, and a few hand-made hostile archives (cycles, UIDs out of range,
deep nesting, huge counts in a binary property-list trailer)."""
import gzip
import os
import plistlib
import random
import sys

src, out = sys.argv[1], sys.argv[2]
os.makedirs(out, exist_ok=True)
rng = random.Random(20261218)
n = 0


def put(data):
    global n
    with open(os.path.join(out, "c%04d" % n), "wb") as f:
        f.write(data)
    n += 1


def archive(objects, root=1):
    return plistlib.dumps({"$archiver": "NSKeyedArchiver", "$version": 100000,
                           "$top": {"root": plistlib.UID(root)}, "$objects": objects},
                          fmt=plistlib.FMT_BINARY)


samples = []
for name in sorted(os.listdir(src)):
    path = os.path.join(src, name)
    if os.path.isfile(path) and not name.endswith(".md"):
        samples.append(open(path, "rb").read())

dict_class = {"$classname": "NSMutableDictionary",
              "$classes": ["NSMutableDictionary", "NSDictionary", "NSObject"]}
array_class = {"$classname": "NSMutableArray", "$classes": ["NSMutableArray", "NSArray", "NSObject"]}
hostile = [
    # a dictionary holding itself
    archive(["$null", {"NS.keys": [plistlib.UID(2)], "NS.objects": [plistlib.UID(1)],
                       "$class": plistlib.UID(3)}, "defaults", dict_class]),
    # a reference past the end of $objects
    archive(["$null", {"NS.keys": [plistlib.UID(2)], "NS.objects": [plistlib.UID(99)],
                       "$class": plistlib.UID(3)}, "defaults", dict_class]),
    # root out of range, root not a reference
    archive(["$null"], root=5),
    plistlib.dumps({"$archiver": "NSKeyedArchiver", "$version": 100000, "$top": {"root": 1},
                    "$objects": ["$null"]}, fmt=plistlib.FMT_BINARY),
    # a class description that is not a dictionary
    archive(["$null", {"NS.objects": [], "$class": plistlib.UID(2)}, "oops"]),
]
# deep nesting of arrays
objs = ["$null"]
for i in range(1, 2000):
    objs.append({"NS.objects": [plistlib.UID(i + 1)], "$class": plistlib.UID(0)})
objs.append(array_class)
for o in objs[1:-1]:
    o["$class"] = plistlib.UID(len(objs) - 1)
objs[-2]["NS.objects"] = []
hostile.append(archive(objs))
# a store-shaped archive: one list holding one window state with a key event
ws_class = {"$classname": "WindowState", "$classes": ["WindowState", "NSObject"]}
ke_class = {"$classname": "CarbonKeyEvent", "$classes": ["CarbonKeyEvent", "NSObject"]}
value_class = {"$classname": "NSValue", "$classes": ["NSValue", "NSObject"]}
U = plistlib.UID
store = ["$null",
         {"NS.keys": [U(2)], "NS.objects": [U(3)], "$class": U(16)},
         "defaults",
         {"NS.objects": [U(4)], "$class": U(15)},
         {"WindowState.PrefersDisplay": U(5), "WindowState.IsGlobal": U(5),
          "WindowState.AppBundleId": U(0), "WindowState.AppName": U(0),
          "WindowState.OriginalWindowRect": U(6), "WindowState.OriginalQuartzDisplayBounds": U(6),
          "WindowState.WindowStateName": U(7), "WindowState.IsDefault": U(8),
          "WindowState.CenterWindow": U(8), "WindowState.WindowScale": U(9),
          "WindowState.KeyEvent": U(12), "$class": U(14)},
         False, "{{0, 0}, {0, 0}}", "Full Screen", True,
         {"NS.special": 2, "NS.sizeval": U(10), "$class": U(11)},
         "{1, 1}", value_class,
         {"keyCode": 18, "modifierFlags": 524288, "tag": 0, "$class": U(13)},
         ke_class, ws_class, array_class, dict_class]
samples.append(archive(store))
samples += hostile

for s in samples:
    put(s)
    z = gzip.compress(s, 9)
    put(z)
    for cut in sorted(set(rng.randrange(1, max(2, len(s))) for _ in range(12))):
        put(s[:cut])
        put(z[:min(cut, len(z) - 1)])
    for _ in range(24):
        b = bytearray(s)
        for _ in range(rng.randrange(1, 4)):
            b[rng.randrange(len(b))] = rng.randrange(256)
        put(bytes(b))
    # a trailer that claims enormous tables
    if s.startswith(b"bplist00") and len(s) > 32:
        b = bytearray(s)
        b[-24:-16] = (2 ** 62).to_bytes(8, "big")
        put(bytes(b))
        b = bytearray(s)
        b[-8:] = (len(s) * 4).to_bytes(8, "big")
        put(bytes(b))
put(b"")
put(b"\x1f\x8b")
put(b"<?xml version=\"1.0\"?><plist><dict><key>a</key>" + b"<array>" * 5000 + b"</plist>")
print("corpus:", n, "files")
