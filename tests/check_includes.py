#!/usr/bin/python3
"""Checks that the project's includes point down its layers and run in no circle.

The layers, from the bottom: masking/ (the filter), plugin/ (the module's top), names/ (finding
names on decoded planes, no FFmpeg), cli/system/ (the operating system's side of the command),
cli/media/ (FFmpeg's side of the command), cli/ (the command's own parts), web/ (the page). A folder may include its own files and those of the folders the table
allows; tests/ and bench/ may include anything. Over the files of the layers, no file may reach
itself again through includes (a file's header and source count as one file)."""
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)
SOURCES = (".h", ".cpp", ".inl")

# folder -> the folders (by prefix) its files may include, besides its own
ALLOWED = {
    "masking": (),
    "plugin": ("masking/",),
    # the frame masker drives the filter through the module's export, as a host does
    "names": ("masking/", "plugin/filter_entry.h"),
    "cli/system": (),
    "cli/media": ("cli/system/", "names/", "masking/"),
    "cli": ("cli/media/", "cli/system/", "names/", "masking/", "plugin/"),
    "web": ("names/", "masking/", "plugin/"),
}


def layer_of(rel):
    best = None
    for folder in ALLOWED:
        if rel.startswith(folder + "/") and (best is None or len(folder) > len(best)):
            best = folder
    return best


def own(rel, folder):
    """Whether an include lies in the folder itself (not in a deeper layer of its own)."""
    return layer_of(rel) == folder


def main(root):
    files = {}
    for folder in ALLOWED:
        for base, dirs, names in os.walk(os.path.join(root, folder)):
            dirs[:] = [d for d in dirs if d != "tests"]  # a folder's tests may include anything
            for name in names:
                if name.endswith(SOURCES):
                    rel = os.path.relpath(os.path.join(base, name), root)
                    with open(os.path.join(root, rel), encoding="utf-8") as f:
                        files[rel] = INCLUDE.findall(f.read())
    if not any(r.startswith("masking/") for r in files):
        print("no sources under %s/masking" % root)
        return 1
    faults = []
    for rel, includes in sorted(files.items()):
        folder = layer_of(rel)
        for inc in includes:
            if "/" not in inc or own(inc, folder):
                continue
            if not inc.startswith(ALLOWED[folder]):
                faults.append("%s includes %s, which lies above or beside %s/" % (rel, inc, folder))
    # cycles over units (a header and its source together)
    unit = lambda rel: os.path.splitext(rel)[0]
    edges = {}
    for rel, includes in files.items():
        for inc in includes:
            if inc in files and unit(inc) != unit(rel):
                edges.setdefault(unit(rel), set()).add(unit(inc))
    state, stack = {}, []

    def visit(u):
        state[u] = 1
        stack.append(u)
        for v in sorted(edges.get(u, ())):
            if state.get(v) == 1:
                faults.append("include circle: " + " -> ".join(stack[stack.index(v):] + [v]))
            elif v not in state:
                visit(v)
        stack.pop()
        state[u] = 2

    for u in sorted(edges):
        if u not in state:
            visit(u)
    for f in faults:
        print(f)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else ROOT))
