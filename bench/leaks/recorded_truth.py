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


def label_stack(labels, shape):
    """(K, H', W') array of the master labels each recorded pixel of an H' x W' frame overlaps: every
    master label whose footprint touches pixel (y, x) is among stack[:, y, x] (a pixel that touches
    fewer than K master pixels repeats one)."""
    out_h, out_w = shape
    ry0, ry1 = footprint_ranges(labels.shape[0], out_h)
    rx0, rx1 = footprint_ranges(labels.shape[1], out_w)
    ky, kx = int((ry1 - ry0).max()) + 1, int((rx1 - rx0).max()) + 1
    planes = []
    for dy in range(ky):
        rows = labels[np.minimum(ry0 + dy, ry1)]
        for dx in range(kx):
            planes.append(rows[:, np.minimum(rx0 + dx, rx1)])
    return np.stack(planes)


def pixels_of_values(stack, wanted):
    """(pixel, value) pairs, each once, of the recorded pixels whose stack holds a value for which
    `wanted(values)` is true: pixel is the index into the flattened recorded frame."""
    k = stack.shape[0]
    flat = stack.reshape(k, -1)
    sel = wanted(flat)
    which, pix = np.nonzero(sel)
    vals = flat[which, pix].astype(np.int64)
    if k > 1:
        keys = np.unique(pix.astype(np.int64) << 16 | vals)
        pix, vals = keys >> 16, keys & 0xFFFF
    return pix, vals


def grown_boxes_mask(boxes, shape, grow):
    """Pixels of the union of boxes (x0, y0, x1, y1, inclusive) each grown by `grow` on every side."""
    h, w = shape
    mask = np.zeros(shape, dtype=bool)
    for x0, y0, x1, y1 in boxes:
        mask[max(y0 - grow, 0):min(y1 + grow + 1, h), max(x0 - grow, 0):min(x1 + grow + 1, w)] = True
    return mask
