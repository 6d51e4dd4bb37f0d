#!/usr/bin/env python3
"""The include lines of every layer's sources, against the design's arrows.

    includes_test.py SRC_DIR

The pure layers (dos, kit, game, pixel) include only standard C++ headers (<name>, no ".h" and
no folder) and the layers they may use; every layer names another layer's header by the
layer's folder, never by a path that climbs out of its own ("../").
"""
import os
import re
import sys

PURE = {
    "dos": {"dos"},
    "kit": {"kit", "dos"},
    "game": {"game", "kit", "dos"},
    "pixel": {"pixel", "dos"},
}
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def main():
    src = sys.argv[1]
    problems = []
    for layer in sorted(os.listdir(src)):
        folder = os.path.join(src, layer)
        if not os.path.isdir(folder):
            continue
        for name in sorted(os.listdir(folder)):
            if not name.endswith((".h", ".cpp")):
                continue
            path = os.path.join(folder, name)
            for number, line in enumerate(open(path, encoding="utf-8"), 1):
                m = INCLUDE.match(line)
                if not m:
                    continue
                kind, header = m.groups()
                where = "%s/%s:%d: %s" % (layer, name, number, line.strip())
                if ".." in header.split("/"):
                    problems.append(where + " (climbs out of its folder)")
                if layer not in PURE:
                    continue
                if kind == "<":
                    if header.endswith(".h") or "/" in header:
                        problems.append(where + " (not a standard C++ header)")
                elif header.split("/")[0] not in PURE[layer] or "/" not in header:
                    problems.append(where + " (not one of %s)" % sorted(PURE[layer]))
    for p in problems:
        print(p)
    print("%d include(s) out of place" % len(problems))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
