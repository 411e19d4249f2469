#!/usr/bin/python3
"""Packs the release for AviUtl users: dist/Orvane-<version>-win32.zip.

The archive holds the module, the page (orvane.html: the same filter in the browser, for tuning and
checking), the Japanese and English READMEs and the licence. The READMEs are kept
in the repository as UTF-8; users open them in Windows editors, so they get CRLF line ends, and the
Japanese one the Japanese code page (932), as the host's users expect; the English one, which quotes the
Japanese labels, is UTF-8 with a byte-order mark so that Notepad on a Japanese system reads it right.
"""

import argparse
import os
import sys
import zipfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# A fixed date keeps the archive the same from build to build.
STAMP = (2026, 1, 1, 0, 0, 0)


def text(path, encoding, version):
    with open(path, encoding="utf-8") as f:
        body = f.read().replace("@VERSION@", version)
    return body.replace("\r\n", "\n").replace("\n", "\r\n").encode(encoding)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--module", required=True, help="the built zv_kvr.auf")
    parser.add_argument("--page", required=True, help="the built orvane.html")
    parser.add_argument("--out", required=True, help="directory for the archive")
    args = parser.parse_args()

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
    os.makedirs(args.out, exist_ok=True)
    archive = os.path.join(args.out, f"Orvane-{version}-win32.zip")
    with zipfile.ZipFile(archive + ".tmp", "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in members:
            info = zipfile.ZipInfo(name, STAMP)
            info.compress_type = zipfile.ZIP_DEFLATED
            info.external_attr = 0o644 << 16
            z.writestr(info, data)
    os.replace(archive + ".tmp", archive)
    print(archive)
    return 0


if __name__ == "__main__":
    sys.exit(main())
