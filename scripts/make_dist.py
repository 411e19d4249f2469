#!/usr/bin/python3
"""Packs the release for AviUtl users: dist/Orvane-<version>-win32.zip.

The archive holds the module, the page (orvane.html: the same filter in the browser, for tuning and
checking), the Japanese and English READMEs and the licence; with --command, also orvane.exe (the
command for Windows), which links FFmpeg, x264, dav1d and zlib: their licence texts go beside it, and
dist/Orvane-<version>-win64-sources.zip holds the sources it was built from (Debian's source
packages as fetched, Orvane's own files and the build script). The READMEs are kept
in the repository as UTF-8; users open them in Windows editors, so they get CRLF line ends, and the
Japanese one the Japanese code page (932), as the host's users expect; the English one, which quotes the
Japanese labels, is UTF-8 with a byte-order mark so that Notepad on a Japanese system reads it right.
"""

import argparse
import glob
import os
import subprocess
import sys
import zipfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# A fixed date keeps the archive the same from build to build.
STAMP = (2026, 1, 1, 0, 0, 0)


def text(path, encoding, version):
    with open(path, encoding="utf-8") as f:
        body = f.read().replace("@VERSION@", version)
    return body.replace("\r\n", "\n").replace("\n", "\r\n").encode(encoding)


def pack(archive, members):
    with zipfile.ZipFile(archive + ".tmp", "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in members:
            info = zipfile.ZipInfo(name, STAMP)
            info.compress_type = zipfile.ZIP_DEFLATED
            info.external_attr = 0o644 << 16
            z.writestr(info, data)
    os.replace(archive + ".tmp", archive)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def unpacked(sources, package):
    trees = sorted(d for d in glob.glob(os.path.join(sources, package + "-*")) if os.path.isdir(d))
    if not trees:
        sys.exit(f"make_dist: no {package} source tree in {sources}")
    return trees[0]


# The licence texts orvane.exe carries, from the trees it was built from: FFmpeg is configured with
# --enable-gpl, which makes it GPL version 2 or later; x264 is GPL version 2 or later; dav1d is BSD
# 2-clause; zlib has its own.
LICENCES = [
    ("ffmpeg", "COPYING.GPLv2", "licences/FFmpeg-COPYING.GPLv2.txt"),
    ("ffmpeg", "LICENSE.md", "licences/FFmpeg-LICENSE.md"),
    ("x264", "COPYING", "licences/x264-COPYING.txt"),
    ("dav1d", "COPYING", "licences/dav1d-COPYING.txt"),
    ("zlib", "LICENSE", "licences/zlib-LICENSE.txt"),
]


def command_members(sources):
    members = []
    for package, name, member in LICENCES:
        members.append((member, read(os.path.join(unpacked(sources, package), name)).replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")))
    return members


def source_members(sources):
    """Debian's source packages as apt fetched them, and Orvane's files as the repository has them."""
    members = []
    for path in sorted(glob.glob(os.path.join(sources, "*"))):
        if os.path.isfile(path):
            members.append(("debian-sources/" + os.path.basename(path), read(path)))
    files = subprocess.run(["git", "-C", ROOT, "ls-files", "-z"], check=True, capture_output=True).stdout
    for rel in sorted(f for f in files.decode().split("\0") if f):
        path = os.path.join(ROOT, rel)
        if os.path.isfile(path):
            members.append(("orvane/" + rel, read(path)))
    return members


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--module", required=True, help="the built zv_kvr.auf")
    parser.add_argument("--page", required=True, help="the built orvane.html")
    parser.add_argument("--out", required=True, help="directory for the archive")
    parser.add_argument("--command", help="the built orvane.exe")
    parser.add_argument("--win64-sources", help="where scripts/build-win64-deps.sh fetched the sources")
    args = parser.parse_args()
    if bool(args.command) != bool(args.win64_sources):
        parser.error("--command and --win64-sources go together")

    with open(os.path.join(ROOT, "VERSION"), encoding="ascii") as f:
        version = f.readline().strip()
    with open(args.module, "rb") as f:
        module = f.read()
    with open(args.page, "rb") as f:
        page = f.read()
    members = [
        ("zv_kvr.auf", module),
        ("orvane.html", page),
        ("README-ja.txt", text(os.path.join(ROOT, "dist-files", "README-ja.txt"), "cp932", version)),
        ("README-en.txt", text(os.path.join(ROOT, "dist-files", "README-en.txt"), "utf-8-sig", version)),
        ("LICENSE", text(os.path.join(ROOT, "LICENSE"), "ascii", version)),
    ]
    if args.command:
        members[1:1] = [("orvane.exe", read(args.command))]
        members += command_members(args.win64_sources)
    os.makedirs(args.out, exist_ok=True)
    archive = os.path.join(args.out, f"Orvane-{version}-win32.zip")
    pack(archive, members)
    print(archive)
    if args.command:
        sources = os.path.join(args.out, f"Orvane-{version}-win64-sources.zip")
        pack(sources, source_members(args.win64_sources))
        print(sources)
    return 0


if __name__ == "__main__":
    sys.exit(main())
