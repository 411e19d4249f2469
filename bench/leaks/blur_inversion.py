#!/usr/bin/python3
"""How much of a blurred name can be computed back from the painted frame.

The filter's blur paints each pixel with the mean of a mid-grey seed and the pixels 11 to 20 rows
above and 10 to 19 rows below it in its column. Where the painted area is taller than that gap,
the windows reach into it, so each painted pixel is a known sum of covered pixels: a column of
painted pixels is a set of linear equations for the pixels under it, one equation per unknown.

For frames of the corpus's `names` scene, orvane masks the master frame (pairing type 1, name
blocks blurred; once more in magenta, which says which pixels were painted), the blurred frame is
published as the PNG itself and through x264 in 4:2:0 at CRF 18 and 23, and each published frame
is worked back column by column (least squares, each RGB channel alone). Printed: the share of
the painted name pixels (letters and outlines) whose colour comes back within 24 steps on every
channel, against the share the blurred frame itself shows within 24 steps.
"""
import argparse
import os
import subprocess
import sys
import tempfile

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import leaks_common as lc  # noqa: E402

NEAR = 24
# The seed is YC (2000, 0, 0): a grey of 2000 / 4096 of white in each RGB channel.
SEED_RGB = (2000 * 255 / 4096,) * 3


def blur_windows(y, h):
    """Rows of the blur of row y in a frame of h rows."""
    rows = []
    if y >= 20:
        rows += range(y - 20, y - 10)
    if y + 20 <= h:
        rows += range(y + 10, y + 20)
    return rows


def blur_column(column, painted, seed):
    """The filter's blur of one column of one channel (floats), at the painted rows."""
    out = column.astype(float).copy()
    h = len(column)
    for y in np.nonzero(painted)[0]:
        rows = blur_windows(y, h)
        out[y] = (seed + column[rows].sum()) / (1 + len(rows))
    return out


def invert_column(published, painted, seed):
    """The covered values of one column worked back from the published column: least squares on
    one equation per painted pixel, the unpainted pixels taken as published. `published` is (h,)
    or (h, channels) with a seed per channel; the channels share the equations' matrix."""
    rows = np.nonzero(painted)[0]
    result = published.astype(float).copy()
    if len(rows) == 0:
        return result
    index = {r: i for i, r in enumerate(rows)}
    a = np.zeros((len(rows), len(rows)))
    b = np.zeros((len(rows),) + published.shape[1:])
    h = len(published)
    for k, y in enumerate(rows):
        window = blur_windows(y, h)
        b[k] = published[y] * (1 + len(window)) - seed
        for r in window:
            if r in index:
                a[k, index[r]] += 1
            else:
                b[k] -= published[r]
    solution = np.linalg.lstsq(a, b, rcond=None)[0]
    result[rows] = np.clip(solution, 0, 255)
    return result


def invert_frame(published_rgb, painted):
    out = published_rgb.astype(float).copy()
    for x in np.nonzero(painted.any(axis=0))[0]:
        out[:, x] = invert_column(published_rgb[:, x].astype(float), painted[:, x], np.array(SEED_RGB))
    return out


def read_png(path):
    from PIL import Image
    return np.array(Image.open(path).convert("RGB"))


def through_x264(png, crf, tmp):
    """The PNG as a viewer gets it after x264 in 4:2:0 at this CRF."""
    video, back = os.path.join(tmp, "v%d.mkv" % crf), os.path.join(tmp, "v%d.png" % crf)
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-i", png, "-c:v", "libx264", "-crf", str(crf), "-pix_fmt",
                    "yuv420p", video], check=True)
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-i", video, back], check=True)
    return read_png(back)


def main(argv=None):
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--orvane", required=True)
    p.add_argument("--corpus", default=os.path.join(lc.REPO, "build", "leaks"))
    p.add_argument("--frames", default="0,10,20")
    p.add_argument("--sheet", help="write original | published | worked back of the first frame's names here")
    a = p.parse_args(argv)
    scene = os.path.join(a.corpus, "names")
    if not os.path.isdir(os.path.join(scene, "frames")):
        p.error("%s holds no frames (build the corpus with bench/leaks/make_corpus.py)" % scene)
    _, _, magenta = lc.read_keys()
    magenta_rgb = lc.yc_to_rgb(magenta)
    settings = ["-y", "-q", "--type", "1", "--chat-x", "0", "--name-y", "2000"]
    totals = {}
    with tempfile.TemporaryDirectory(prefix="blur-inversion-") as tmp:
        for n, frame in enumerate(int(f) for f in a.frames.split(",")):
            master_path = os.path.join(scene, "frames", "%06d.png" % frame)
            blurred_path, magenta_path = os.path.join(tmp, "blur.png"), os.path.join(tmp, "magenta.png")
            subprocess.run([a.orvane, master_path, "-o", blurred_path] + settings, check=True)
            subprocess.run([a.orvane, master_path, "-o", magenta_path, "--fill1", "magenta"] + settings, check=True)
            master = read_png(master_path)
            painted = lc.exact_painted(read_png(magenta_path), master, magenta_rgb)
            labels, info = lc.load_truth(scene, frame)
            names = painted & (labels > 0)
            for style, published in (("PNG", read_png(blurred_path)), ("x264 CRF 18", through_x264(blurred_path, 18, tmp)),
                                     ("x264 CRF 23", through_x264(blurred_path, 23, tmp))):
                back = invert_frame(published, painted)
                near_back = (np.abs(back - master).max(axis=2) <= NEAR)[names]
                near_shown = (np.abs(published.astype(float) - master).max(axis=2) <= NEAR)[names]
                t = totals.setdefault(style, [0, 0, 0])
                t[0] += int(near_back.sum())
                t[1] += int(near_shown.sum())
                t[2] += int(names.sum())
                if n == 0 and a.sheet and style == "PNG":
                    from PIL import Image
                    # The name with the most painted pixels, and a margin around it.
                    ids, counts = np.unique(labels[names & (labels < lc.OUTLINE_BIT)], return_counts=True)
                    instance = info["letters"][str(int(ids[np.argmax(counts)]))]["instance"]
                    letters = [int(k) for k, v in info["letters"].items() if v["instance"] == instance]
                    ys, xs = np.nonzero(np.isin(labels, letters + [lc.OUTLINE_BIT | instance]))
                    y0, y1 = max(0, ys.min() - 12), min(master.shape[0], ys.max() + 13)
                    x0, x1 = max(0, xs.min() - 12), min(master.shape[1], xs.max() + 13)
                    panels = [master[y0:y1, x0:x1], published[y0:y1, x0:x1],
                              np.clip(back[y0:y1, x0:x1], 0, 255).astype(np.uint8)]
                    sheet = Image.fromarray(np.concatenate(panels, axis=1))
                    sheet.resize((sheet.width * 4, sheet.height * 4), Image.NEAREST).save(a.sheet)
    print("| published as | painted name pixels worked back within %d steps | shown within %d steps by the blur |"
          % (NEAR, NEAR))
    print("|---|---|---|")
    for style, (back, shown, total) in totals.items():
        print("| %s | %.1f%% | %.1f%% |" % (style, 100 * back / total, 100 * shown / total))
    return 0


if __name__ == "__main__":
    sys.exit(main())
