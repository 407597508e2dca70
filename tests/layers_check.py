#!/usr/bin/python3
"""No include of the core runs up the layer order of docs/HACKING.md.

usage: layers_check.py ROOT [DOC]

The order is the table of DOC's "## Layers" section (ROOT/docs/HACKING.md by
default), bottom first. A file may include its own folder and the folders
below it; an include of a folder above it, or of a folder outside the table
(tools/, tests/), is an error. Every folder of the core's sources in
ROOT/CMakeLists.txt must have its place in the table, so that a new folder
cannot slip past the check.
"""
import os
import re
import sys


def layers(doc):
    order, inside = [], False
    with open(doc, encoding="utf-8") as f:
        for line in f:
            if line.startswith("## "):
                inside = line.strip() == "## Layers"
                continue
            m = re.match(r"\| `([A-Za-z0-9_]+)/` \|", line)
            if inside and m:
                order.append(m.group(1))
    return order


def corefolders(root):
    path = os.path.join(root, "CMakeLists.txt")
    if not os.path.exists(path):
        return []
    text = open(path, encoding="utf-8").read()
    m = re.search(r"file\(GLOB core_sources CONFIGURE_DEPENDS([^)]*)\)", text)
    return re.findall(r"([A-Za-z0-9_]+)/\*\.cpp", m.group(1)) if m else []


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__.strip().splitlines()[2])
    root = sys.argv[1]
    doc = sys.argv[2] if len(sys.argv) == 3 else os.path.join(root, "docs", "HACKING.md")
    order = layers(doc)
    if not order:
        sys.exit(f"{doc}: no layer table under '## Layers'")
    rank = {d: i for i, d in enumerate(order)}
    errors = []
    for d in corefolders(root):
        if d not in rank:
            errors.append(f"CMakeLists.txt: core folder {d}/ has no place in the order of {doc}")
    includes = 0
    for d in order:
        folder = os.path.join(root, d)
        if not os.path.isdir(folder):
            errors.append(f"{doc}: folder {d}/ does not exist")
            continue
        for name in sorted(os.listdir(folder)):
            if not name.endswith((".cpp", ".h")):
                continue
            path = os.path.join(d, name)
            with open(os.path.join(root, path), encoding="utf-8") as f:
                for n, line in enumerate(f, 1):
                    m = re.match(r'\s*#\s*include\s+"([^"]+)"', line)
                    if not m:
                        continue
                    includes += 1
                    parts = [p for p in m.group(1).split("/") if p not in ("", ".", "..")]
                    target = parts[0] if len(parts) > 1 else d
                    if target not in rank:
                        errors.append(f"{path}:{n}: includes {m.group(1)}, outside the layers")
                    elif rank[target] > rank[d]:
                        errors.append(f"{path}:{n}: includes {m.group(1)}, and {target}/ is above {d}/")
    for e in errors:
        print(e)
    if errors:
        print(f"{len(errors)} against the order " + " < ".join(order))
        sys.exit(1)
    print(f"{includes} includes follow the order " + " < ".join(order))


if __name__ == "__main__":
    main()
