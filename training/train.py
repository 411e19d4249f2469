#!/usr/bin/python3
"""Trains the name detector on the generated clips (make_data.py), quantisation-aware in its last
part, exports exactly the integer model to training/out/name_net.json and reports the integer
model's figures on the validation clips (name_net_int.py).

Crops of the decoded planes, 40x40 blocks in (32x32 blocks of logits out): a share centred on
names, a share anywhere, and a share on hard examples mined from the model itself (scenery it
takes for names, name pixels it misses), mined again every few thousand steps.
"""
import argparse
import glob
import json
import math
import multiprocessing
import os
import sys
import time

import numpy as np
import scipy.ndimage as ndi
import torch
import torch.nn.functional as F

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import clip  # noqa: E402
import evaluate  # noqa: E402
import model as mdl  # noqa: E402
import name_net_int as nni  # noqa: E402

VERSION = "train.py 2"
REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CROP = 32  # output blocks per side
IGNORE = 255
# Every CALIBRATION_EVERY-th training clip is kept out of training to pick the threshold on.
CALIBRATION_EVERY = 16


def load_frames(folder, keep, window=None, seed=0):
    """The frames of the kept clips; with `window` (pixels, even), a window of at most that size
    of each, at a place fixed by the seed and the clip: more clips in the same memory."""
    frames = []
    for path in sorted(glob.glob(os.path.join(folder, "*.npz"))):
        index = int(os.path.basename(path)[:5])
        if not keep(index):
            continue
        d = np.load(path)
        meta = json.loads(str(d["meta"]))
        for t in range(d["y"].shape[0]):
            y, u, v, truth = d["y"][t], d["u"][t], d["v"][t], d["truth"][t]
            if window:
                r = np.random.default_rng([seed, index, t])
                h, w = y.shape
                wy, wx = min(window, h), min(window, w)
                oy, ox = 2 * int(r.integers(0, (h - wy) // 2 + 1)), 2 * int(r.integers(0, (w - wx) // 2 + 1))
                y, truth = y[oy:oy + wy, ox:ox + wx].copy(), truth[oy:oy + wy, ox:ox + wx].copy()
                u, v = u[oy // 2:(oy + wy) // 2, ox // 2:(ox + wx) // 2].copy(), v[oy // 2:(oy + wy) // 2, ox // 2:(ox + wx) // 2].copy()
            ly, lx = np.nonzero((truth == clip.LETTER) | (truth == clip.FAINT))
            pick = np.linspace(0, len(ly) - 1, min(len(ly), 400)).astype(int) if len(ly) else []
            frames.append({"y": y, "u": u, "v": v, "truth": truth, "meta": meta,
                           "letters": np.stack([ly[pick], lx[pick]], 1) if len(ly) else np.zeros((0, 2), int)})
    return frames


class Sampler:
    def __init__(self, frames, radius, rng):
        self.frames, self.r, self.rng = frames, radius, rng
        self.hard = []  # (frame, pixel y, pixel x)
        self.with_names = [i for i, f in enumerate(frames) if len(f["letters"])]

    def _crop_at(self, fi, py, px):
        """The crop whose output holds pixel (py, px) at a random place, kept inside the frame."""
        f = self.frames[fi]
        bh, bw = f["u"].shape
        n = CROP + 2 * self.r
        by = py // 2 - self.r - int(self.rng.integers(0, CROP))
        bx = px // 2 - self.r - int(self.rng.integers(0, CROP))
        by = int(np.clip(by, 0, bh - n))
        bx = int(np.clip(bx, 0, bw - n))
        return fi, by, bx

    def sample(self, batch, shares):
        picks = []
        for _ in range(batch):
            r = self.rng.random()
            if r < shares[0] and self.with_names:
                fi = self.with_names[self.rng.integers(len(self.with_names))]
                ly, lx = self.frames[fi]["letters"][self.rng.integers(len(self.frames[fi]["letters"]))]
                picks.append(self._crop_at(fi, ly, lx))
            elif r < shares[0] + shares[1] and self.hard:
                fi, py, px = self.hard[self.rng.integers(len(self.hard))]
                picks.append(self._crop_at(fi, py, px))
            else:
                fi = int(self.rng.integers(len(self.frames)))
                f = self.frames[fi]
                picks.append(self._crop_at(fi, int(self.rng.integers(f["y"].shape[0])),
                                           int(self.rng.integers(f["y"].shape[1]))))
        return self.tensors(picks)

    def tensors(self, picks):
        n = CROP + 2 * self.r
        ys, us, vs, ts = [], [], [], []
        for fi, by, bx in picks:
            f = self.frames[fi]
            ys.append(f["y"][2 * by:2 * (by + n), 2 * bx:2 * (bx + n)])
            us.append(f["u"][by:by + n, bx:bx + n])
            vs.append(f["v"][by:by + n, bx:bx + n])
            o = 2 * self.r
            ts.append(f["truth"][2 * by + o:2 * by + o + 2 * CROP, 2 * bx + o:2 * bx + o + 2 * CROP])
        t = lambda a: torch.from_numpy(np.stack(a).astype(np.int64))
        return t(ys), t(us), t(vs), torch.from_numpy(np.stack(ts))


def loss_of(logits, truth):
    """Weighted binary cross-entropy per pixel: letters (faint ones too) x2, outlines x1, scenery x1, covered names
    and decoy ink x2, ignored pixels x0."""
    px = F.pixel_shuffle(logits, 2)[:, 0]
    target = ((truth == clip.LETTER) | (truth == clip.OUTLINE) | (truth == clip.FAINT)).float()
    weight = torch.ones_like(px)
    weight[(truth == clip.LETTER) | (truth == clip.FAINT)] = 2.0
    weight[(truth == clip.COVERED) | (truth == clip.DECOY)] = 2.0
    weight[truth == IGNORE] = 0.0
    return (F.binary_cross_entropy_with_logits(px, target, reduction="none") * weight).sum() / weight.sum()


@torch.no_grad()
def frame_probabilities(net, f):
    """Probabilities (H, W) of the network over a whole frame, edge blocks repeated as padding."""
    y = torch.from_numpy(f["y"].astype(np.int64))[None]
    u = torch.from_numpy(f["u"].astype(np.int64))[None]
    v = torch.from_numpy(f["v"].astype(np.int64))[None]
    r = net.radius
    y = F.pad(y[:, None].float(), (2 * r, 2 * r, 2 * r, 2 * r), mode="replicate")[:, 0].long()
    u = F.pad(u[:, None].float(), (r, r, r, r), mode="replicate")[:, 0].long()
    v = F.pad(v[:, None].float(), (r, r, r, r), mode="replicate")[:, 0].long()
    p = torch.sigmoid(F.pixel_shuffle(net(y, u, v), 2))[0, 0].numpy()
    return p[:f["y"].shape[0], :f["y"].shape[1]]


def mine(net, sampler, rng, frames_to_scan, per_frame=24, negative=0.3):
    net.eval()
    hard = []
    for fi in rng.choice(len(sampler.frames), min(frames_to_scan, len(sampler.frames)), replace=False):
        f = sampler.frames[fi]
        p = frame_probabilities(net, f)
        t = f["truth"]
        neg = (p > negative) & ((t == 0) | (t == clip.COVERED) | (t == clip.DECOY))
        miss = (p < 0.6) & ((t == clip.LETTER) | (t == clip.FAINT))
        for m in (neg, miss):
            ys, xs = np.nonzero(m)
            if len(ys):
                k = rng.choice(len(ys), min(per_frame, len(ys)), replace=False)
                hard += [(int(fi), int(ys[i]), int(xs[i])) for i in k]
    net.train()
    return hard


def float_figures(net, frames, threshold):
    rows = []
    for f in frames:
        found = frame_probabilities(net, f) >= threshold
        r = evaluate.frame_figures(found, f["truth"])
        r["style"], r["scene"] = f["meta"]["style_name"], f["meta"]["scene_label"]
        rows.append(r)
    return rows


def _frame_logits(job):
    doc, y, u, v = job
    return nni.detect(nni.Net(doc), (y, u, v))


def integer_logits(doc, frames, jobs):
    """The integer model's pixel logits (name_net_int.py) of each frame."""
    with multiprocessing.Pool(jobs) as pool:
        return pool.map(_frame_logits, [(doc, f["y"], f["u"], f["v"]) for f in frames], chunksize=1)


def reach_max(logits):
    """Per pixel, the largest logit of the pixels whose painted block covers it (x - 4 .. x + 5,
    rows alike): a pixel is covered at threshold T exactly when this reaches T."""
    lo, hi = clip.BLOCK_HI, clip.BLOCK_LO
    a = logits.astype(np.int64)
    for axis in (0, 1):
        n = a.shape[axis]
        pad = [(0, 0), (0, 0)]
        pad[axis] = (lo, hi)
        p = np.pad(a, pad, constant_values=nni.INT32_MIN)
        out = np.full(a.shape, nni.INT32_MIN, np.int64)
        for d in range(lo + hi + 1):
            sl = [slice(None), slice(None)]
            sl[axis] = slice(d, d + n)
            out = np.maximum(out, p[tuple(sl)])
        a = out
    return a


def name_thresholds(logits, truth):
    """For each name of a frame but those of faint pairs, the largest threshold at which it is
    fully covered."""
    letters = truth == clip.LETTER
    name = letters | (truth == clip.OUTLINE)
    m = reach_max(logits[:truth.shape[0], :truth.shape[1]])
    comps, n = ndi.label(ndi.binary_dilation(name, iterations=1), structure=np.ones((3, 3)))
    out = []
    for i, sl in enumerate(ndi.find_objects(comps)):
        if sl is None:
            continue
        mine = letters[sl] & (comps[sl] == i + 1)
        if mine.any():
            out.append(int(m[sl][mine].min()))
    return out


def pick_threshold(logits, frames, target):
    """The largest logit threshold T at which the frames' names fully covered (every letter
    pixel found or within a block of a found pixel) fall short of those coverable at all (by
    the cascade) by at most 1 - target: the cascade's losses are not the threshold's to make up.
    Names of faint pairs, which the network finds less often, would pull the threshold down into
    the scenery; they are counted apart."""
    t = np.sort(np.concatenate([np.array(name_thresholds(lg, f["truth"]), np.int64) for lg, f in zip(logits, frames)]))
    coverable = t[t > nni.INT32_MIN]
    allowed = int(np.floor((1 - target) * len(t)))
    # names with a threshold below T are lost; the largest T losing at most `allowed` coverable ones
    return int(coverable[min(allowed, len(coverable) - 1)]) if len(coverable) else nni.INT32_MIN + 1


CASCADE_FIELDS = ("ymin", "cmin", "ridge_reach", "ridge_min", "spread")


def read_cascade(path):
    """The candidate test's settings: cascade.py's, or the prototype's 3x3 rise alone."""
    cascade = {"ymin": 80, "cmin": 16}
    if path:
        with open(path, encoding="utf-8") as f:
            cascade = json.load(f)
    return {k: int(cascade.get(k, 0)) for k in CASCADE_FIELDS}


def rethreshold(a):
    """Sets the cascade and picks the threshold again for an exported model."""
    with open(a.rethreshold, encoding="utf-8") as f:
        doc = json.load(f)
    cascade = read_cascade(a.cascade)
    doc.update(cascade)
    limit = a.max_clips or 10 ** 9
    calib = load_frames(os.path.join(a.data, "train"), lambda i: i % CALIBRATION_EVERY == 0 and i < limit)
    doc["threshold"] = pick_threshold(integer_logits(doc, calib, a.jobs), calib, a.cover_target)
    print("train: threshold T %d, Ymin %d, Cmin %d, ridge %d/%d, spread %d" % (
        doc["threshold"], doc["ymin"], doc["cmin"], doc["ridge_reach"], doc["ridge_min"], doc["spread"]))
    with open(a.rethreshold + ".part", "w", encoding="utf-8") as f:
        json.dump(doc, f)
    os.replace(a.rethreshold + ".part", a.rethreshold)
    return 0


def main(argv=None):
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--data", default=os.path.join(REPO, "build", "name_net_data"))
    p.add_argument("--out", default=os.path.join(REPO, "training", "out", "name_net.json"))
    p.add_argument("--steps", type=int, default=22000, help="float steps")
    p.add_argument("--qat-steps", type=int, default=2000, help="quantisation-aware steps after them")
    p.add_argument("--batch", type=int, default=48)
    p.add_argument("--lr", type=float, default=3e-3)
    p.add_argument("--mine-every", type=int, default=2000)
    p.add_argument("--name-share", type=float, default=0.4, help="share of crops centred on a name")
    p.add_argument("--hard-share", type=float, default=0.35, help="share of crops centred on a mined example")
    # The threshold in use lies near probability 0.1: scenery between there and 0.3 paints as much as
    # scenery above it, so it is mined too.
    p.add_argument("--mine-negative", type=float, default=0.1, help="scenery above this probability is mined")
    p.add_argument("--mine-per-frame", type=int, default=48, help="mined examples of each kind per scanned frame")
    p.add_argument("--widths", default="16,16,16,16,16", help="channels of the 3x3 layers")
    # Layers of 16 channels on 40x40 crops gain nothing past two threads, and lose much when the
    # machine is shared; the committed weights were trained on two, which a different count of
    # threads may not reproduce to the last bit (the sums' order).
    p.add_argument("--threads", type=int, default=min(2, os.cpu_count()))
    p.add_argument("--seed", type=int, default=5)
    p.add_argument("--jobs", type=int, default=os.cpu_count(), help="processes for the integer model's figures")
    p.add_argument("--max-clips", type=int, default=0, help="use only the first N training clips (0: all)")
    p.add_argument("--window", type=int, default=576, help="pixels kept of each training frame, per side (0: all)")
    p.add_argument("--cover-target", type=float, default=0.998, help="names covered on calibration clips")
    p.add_argument("--rethreshold", help="only set the cascade and pick the threshold of this weights file")
    p.add_argument("--init", help="start from this checkpoint's float weights")
    p.add_argument("--cascade", help="cascade.py's thresholds (JSON); without it Ymin 80, Cmin 16")
    a = p.parse_args(argv)
    if a.rethreshold:
        return rethreshold(a)
    torch.manual_seed(a.seed)
    torch.set_num_threads(a.threads)
    # Without it the threads' sums in the backward pass come in any order, and a run repeats the
    # committed weights only to the loss's third digit.
    torch.use_deterministic_algorithms(True)
    rng = np.random.default_rng(a.seed)
    start = time.time()
    limit = a.max_clips or 10 ** 9
    frames = load_frames(os.path.join(a.data, "train"), lambda i: i % CALIBRATION_EVERY and i < limit, a.window, a.seed)
    calib = load_frames(os.path.join(a.data, "train"), lambda i: i % CALIBRATION_EVERY == 0 and i < limit)
    print("train: %d frames, %d calibration frames (%.0f s)" % (len(frames), len(calib), time.time() - start), flush=True)
    net = mdl.NameNet(tuple(int(w) for w in a.widths.split(",")))
    if a.init:
        net.load_state_dict(torch.load(a.init)["model"])
    sampler = Sampler(frames, net.radius, rng)
    opt = torch.optim.Adam(net.parameters(), lr=a.lr)
    total = a.steps + a.qat_steps
    # PyTorch's own files stay with the data, out of the repository.
    checkpoint = os.path.join(a.data, os.path.basename(a.out) + ".checkpoint.pt")
    run = 0.0
    for step in range(total):
        if step == a.steps:
            yb, ub, vb, _ = sampler.sample(256, (0.5, 0.2))
            net.start_quantisation(yb, ub, vb)
            print("train: quantisation from step %d: shifts %s" % (step, net.shifts), flush=True)
        if step and step % a.mine_every == 0 and step <= a.steps:
            sampler.hard = mine(net, sampler, rng, 300, a.mine_per_frame, a.mine_negative)
            print("train: mined %d hard examples" % len(sampler.hard), flush=True)
        if step < a.steps:
            lr = a.lr * (0.03 + 0.97 * 0.5 * (1 + math.cos(math.pi * step / a.steps)))
        else:
            lr = a.lr * 0.03
        for g in opt.param_groups:
            g["lr"] = lr
        yb, ub, vb, tb = sampler.sample(a.batch, (a.name_share, a.hard_share))
        loss = loss_of(net(yb, ub, vb), tb)
        opt.zero_grad()
        loss.backward()
        opt.step()
        run = 0.98 * run + 0.02 * float(loss) if step else float(loss)
        if step % 1000 == 999:
            torch.save({"model": net.state_dict(), "step": step, "quant": net.quant, "act_scale": net.act_scale,
                        "shifts": net.shifts}, checkpoint)
        if step % 250 == 0 or step == total - 1:
            print("train: step %5d loss %.4f lr %.5f (%.0f s)" % (step, run, lr, time.time() - start), flush=True)
    net.eval()
    net_int, logit_step = net.export()
    cascade = read_cascade(a.cascade)
    net_int.update(cascade)
    net_int["threshold"] = 0
    net_int["threshold"] = pick_threshold(integer_logits(net_int, calib, a.jobs), calib, a.cover_target)
    real = max(-50.0, min(50.0, net_int["threshold"] * logit_step))
    print("train: threshold T %d (probability %.3f) (%.0f s)" % (
        net_int["threshold"], 1 / (1 + math.exp(-real)), time.time() - start), flush=True)
    os.makedirs(os.path.dirname(a.out), exist_ok=True)
    with open(os.path.join(a.data, "train.json"), encoding="utf-8") as f:
        data = json.load(f)
    clips = len({f["meta"]["index"] for f in frames + calib})
    net_int = {"version": VERSION, "data": "%s, seed %d: %d training clips, %d frames (%d for the threshold), "
               "windows of %s px; %d float and %d quantisation-aware steps of %d crops" % (
                   data["generator"], data["seed"], clips, len(frames) + len(calib), len(calib), a.window or "all",
                   a.steps, a.qat_steps, a.batch), **net_int}
    with open(a.out + ".part", "w", encoding="utf-8") as f:
        json.dump(net_int, f)
    os.replace(a.out + ".part", a.out)
    print("train: wrote %s (%.0f s)" % (a.out, time.time() - start), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
