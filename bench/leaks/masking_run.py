"""Masking a corpus recording with orvane and scoring what reaches the viewer."""
import os
import subprocess
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import leaks_common as lc  # noqa: E402

# Scenes that hold areas close to key colours (surfaces, UI panels, decoy text): wrong cover there
# is told apart from wrong cover on plain game backgrounds.
KEYLIKE_KINDS = ("surfaces", "decoys")


class OrvaneError(RuntimeError):
    pass


def orvane_help(orvane):
    r = subprocess.run([orvane, "--help"], capture_output=True, text=True)
    return r.stdout + r.stderr


def mask_args(tolerance, detect=None, crf=0, fill1="magenta", preset="ultrafast"):
    """orvane's settings for the measurement: every name block painted magenta (or `fill1`), the
    chat band and the name strip out of the frame (at 1920x1080 and below; so no layout needs
    scaling for a scaled recording), both tolerances T (None: the defaults), encoded at `crf`
    with `preset` (crf None: orvane's default quality)."""
    args = ["-y", "--quiet", "--type", "1", "--fill1", fill1, "--chat-x", "0", "--name-y", "2000"]
    if tolerance is not None:
        args += ["--luma-tolerance", str(tolerance), "--chroma-tolerance", str(tolerance)]
    if crf is not None:
        args += ["--crf", str(crf), "--preset", preset]
    if detect:
        args += ["--detect", detect]
    return args


def run_orvane(orvane, src, dst, tolerance, detect=None, crf=0, fill1="magenta", preset="ultrafast"):
    cmd = [orvane, src, "-o", dst] + mask_args(tolerance, detect, crf, fill1, preset)
    r = subprocess.run(cmd, capture_output=True, text=True)
    if r.returncode != 0:
        raise OrvaneError("%s failed (exit %d): %s" % (" ".join(cmd), r.returncode, (r.stderr or r.stdout).strip()))


class FrameStream:
    """Frames of a video decoded by ffmpeg as (H, W, 3) Y, Cb, Cr codes, one at a time."""

    def __init__(self, path):
        self.w, self.h, fmt = lc.probe(path)
        if fmt in ("yuv420p", "yuv444p"):
            self.fmt, args = fmt, []
        else:
            self.fmt, args = "yuv444p", ["-vf", "scale=out_color_matrix=bt601:out_range=tv"]
        self.cw, self.ch = ((self.w + 1) // 2, (self.h + 1) // 2) if self.fmt == "yuv420p" else (self.w, self.h)
        self.size = self.w * self.h + 2 * self.cw * self.ch
        self.proc = subprocess.Popen(["ffmpeg", "-v", "error", "-i", path] + args +
                                     ["-f", "rawvideo", "-pix_fmt", self.fmt, "-"], stdout=subprocess.PIPE)

    def next(self):
        buf = self.proc.stdout.read(self.size)
        if len(buf) < self.size:
            return None
        d = np.frombuffer(buf, dtype=np.uint8)
        w, h, cw, ch = self.w, self.h, self.cw, self.ch
        out = np.empty((h, w, 3), dtype=np.uint8)
        out[..., 0] = d[: w * h].reshape(h, w)
        for c in range(2):
            plane = d[w * h + c * cw * ch: w * h + (c + 1) * cw * ch].reshape(ch, cw)
            if self.fmt == "yuv420p":
                plane = plane.repeat(2, axis=0).repeat(2, axis=1)[:h, :w]
            out[..., c + 1] = plane
        return out

    def close(self):
        self.proc.stdout.close()
        self.proc.wait()


def truth_dir_of(manifest, scene_dir, style):
    """Where the labels of a scene's recording in `style` lie: the scene's own, or those of the
    larger master it was recorded from (corpus.json's "recordings")."""
    master = (manifest.get("recordings") or {}).get(style, {}).get("master")
    return os.path.join(scene_dir, master) if master else scene_dir


def score_masked(scene_dir, recording, masked, keep_frames=(), truth_dir=None, scores=lc.frame_scores):
    """Scores of every frame of a masked recording against its truth (the labels of truth_dir,
    scene_dir unless the recording was made from a larger master; `scores(labels, info, painted)`
    gives a frame's): list of frame scores, and the painted masks of the frames in keep_frames."""
    _triggers, _confirms, magenta = lc.read_keys()
    magenta_codes = lc.yuv_codes(lc.yc_to_rgb(magenta), lc.matrix_of(recording))
    a, b = FrameStream(masked), FrameStream(recording)
    frames, kept = [], {}
    try:
        t = 0
        while True:
            out, inp = a.next(), b.next()
            if out is None or inp is None:
                if (out is None) != (inp is None):
                    raise RuntimeError("%s and %s differ in frame count" % (masked, recording))
                break
            painted = lc.painted_mask(out, inp, magenta_codes)
            labels, info = lc.load_truth(truth_dir or scene_dir, t)
            frames.append(scores(labels, info, painted))
            if t in keep_frames:
                kept[t] = painted
            t += 1
    finally:
        a.close()
        b.close()
    return frames, kept


def summarise(per_scene):
    """per_scene: {scene name: (kind, frame scores)} -> shares over the corpus."""
    covered = total = 0
    wrong = {"plain": [0, 0], "keylike": [0, 0]}
    by_kind = {}
    breakdown = {"pair": {}, "size": {}, "script": {}}
    readable_frames = 0
    frames = 0
    for kind, scores in per_scene.values():
        group = "keylike" if kind in KEYLIKE_KINDS else "plain"
        k = by_kind.setdefault(kind, [0, 0])
        for s in scores:
            k[0] += s["wrong"]
            k[1] += s["pixels"]
            total += len(s["instances"])
            for (_, full), d in zip(s["instances"], s["drawn"]):
                for field in ("pair", "size", "script"):
                    c = breakdown[field].setdefault(str(d[field]), [0, 0])
                    c[0] += full
                    c[1] += 1
            covered += sum(1 for _, full in s["instances"] if full)
            wrong[group][0] += s["wrong"]
            wrong[group][1] += s["pixels"]
            readable_frames += s["readable"]
            frames += 1
    return {
        "instances": total, "covered": covered, "covered_share": covered / total if total else None,
        "wrong_plain": wrong["plain"][0] / wrong["plain"][1] if wrong["plain"][1] else None,
        "wrong_keylike": wrong["keylike"][0] / wrong["keylike"][1] if wrong["keylike"][1] else None,
        "wrong_by_kind": {kind: v[0] / v[1] for kind, v in by_kind.items()},
        "frames": frames, "frames_with_readable_name": readable_frames,
        # Share of instances covered by (confirm / trigger) pair, letter size and script.
        "covered_by": {field: {k: v[0] / v[1] for k, v in sorted(groups.items(), key=lambda kv: (len(kv[0]), kv[0]))}
                       for field, groups in breakdown.items()},
    }
