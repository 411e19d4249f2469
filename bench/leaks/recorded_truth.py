"""The ground truth of a frame at the size it was recorded at.

A recorder that scales (a 1280x720 game on a 1920x1080 canvas, a 1920x1080 game written at
1280x720) draws each master pixel over a footprint of the recorded frame: master pixel x covers
[x, x + 1) of the master's columns, which is [x * s, (x + 1) * s) of the recording's, s being
recorded width / master width (ffmpeg's scaler keeps the frames' outer edges together), and the
same for rows. A recorded pixel carries some of a master pixel's light when the two squares
overlap by more than an edge, so the truth maps each master label to every recorded pixel its
footprint overlaps: a letter's pixels in the recording are all that its footprint touches, and a
recorded pixel that two footprints share (a letter's and its outline's) belongs to both. The
light a scaler's kernel spreads beyond the footprint (lanczos reaches two master pixels out) is
not counted: it is the scaler's blur, not the letter.

At one size (s = 1) every recorded pixel is its master pixel and the truth is the master's.
"""
import numpy as np


def footprint_ranges(n_master, n_recorded):
    """For each recorded index i, the first and last master index whose footprint overlaps pixel i:
    master r overlaps recorded i when r * s < i + 1 and (r + 1) * s > i, s = n_recorded / n_master,
    worked out in whole numbers."""
    i = np.arange(n_recorded, dtype=np.int64)
    first = i * n_master // n_recorded
    last = ((i + 1) * n_master + n_recorded - 1) // n_recorded - 1
    return first, last


def recorded_pixels(labels, shape, wanted):
    """(pixel, value) pairs, each once, of the recorded H' x W' frame: pixel (the index into the
    flattened recorded frame) lies in the footprint of a master pixel whose label is value, for
    every master label for which `wanted(labels)` is true. The footprint of master row r is
    recorded rows footprint_ranges(H', H)[.][r]: overlap is symmetric, so the same ranges with the
    two sizes swapped."""
    out_h, out_w = shape
    ys, xs = np.nonzero(wanted(labels))
    vals = labels[ys, xs].astype(np.int64)
    if labels.shape == tuple(shape):
        return ys.astype(np.int64) * out_w + xs, vals
    fy0, fy1 = footprint_ranges(out_h, labels.shape[0])
    fx0, fx1 = footprint_ranges(out_w, labels.shape[1])
    ky, kx = int((fy1 - fy0).max()) + 1, int((fx1 - fx0).max()) + 1
    keys = []
    for dy in range(ky):
        ry = fy0[ys] + dy
        for dx in range(kx):
            rx = fx0[xs] + dx
            ok = (ry <= fy1[ys]) & (rx <= fx1[xs])
            keys.append((ry[ok] * out_w + rx[ok]) << 16 | vals[ok])
    keys = np.unique(np.concatenate(keys)) if keys else np.zeros(0, np.int64)
    return keys >> 16, keys & 0xFFFF


def grown_boxes_mask(boxes, shape, grow):
    """Pixels of the union of boxes (x0, y0, x1, y1, inclusive) each grown by `grow` on every side."""
    h, w = shape
    mask = np.zeros(shape, dtype=bool)
    for x0, y0, x1, y1 in boxes:
        mask[max(y0 - grow, 0):min(y1 + grow + 1, h), max(x0 - grow, 0):min(x1 + grow + 1, w)] = True
    return mask
