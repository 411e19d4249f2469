"""The reference of the check's cluster features (names/cluster_features.cpp) and of its clusters of
name pixels (names/name_clusters.cpp, the plain walk), numpy only: what the C++ test compares the
command's numbers with on a committed fixture (make_check_verdict_fixture.py).

luma: uint8 [H, W], cb and cr: uint8 [H/2, W/2] (the canonical planes the network reads); logits:
int [H, W] (the network's per pixel); a cluster: a dict with the fields of NameCluster.
"""
import numpy as np

NAMES = ("pixels", "sure", "peak_steps", "width", "height", "sure_width", "sure_height", "fill_per_mille",
         "sure_per_mille", "down_per_mille", "logit_q50_steps", "logit_q90_steps", "logit_mean_steps",
         "rows_with_name", "columns_with_name", "column_groups", "box_down_per_mille", "box_luma_p10",
         "box_luma_p50", "box_luma_p90", "name_luma_mean", "box_down_step16", "box_right_step16",
         "around_down_per_mille", "aspect_per_cent", "dark_around_per_mille", "name_cb_mean", "name_cr_mean",
         "name_chroma_spread", "dark_cb_mean", "dark_cr_mean")
LOGIT_STEP = 4096
LOGIT_BINS = 1024
AROUND_ROWS, AROUND_COLUMNS = 8, 4
OUTLINE_DROP = 40
CLUSTER_REACH = 7
INT32_MAX = 2**31 - 1


def _c_div(a, b):
    """C++'s integer division (towards zero)."""
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b > 0) else -q


def _clamp16(v):
    return int(min(max(v, -32768), 32767))


def _per_mille(part, whole):
    return _c_div(part * 1000, whole) if whole > 0 else 0


def _ratio(down, right):
    if right == 0:
        return 1000 if down == 0 else 8000
    return min(_c_div(down * 1000, right), 8000)


def _quantile(hist, total, per_mille):
    if total <= 0:
        return 0
    wanted = max(1, _c_div(total * per_mille + 999, 1000))
    seen = np.cumsum(hist)
    return int(min(np.searchsorted(seen, wanted), len(hist) - 1))


def _steps(luma, x0, y0, x1, y1):
    a = luma[y0:y1 + 1, x0:x1 + 1].astype(np.int64)
    return int(np.abs(np.diff(a, axis=0)).sum()), int(np.abs(np.diff(a, axis=1)).sum())


def clusters(logits, luma, threshold, sure_level, reach=CLUSTER_REACH):
    """The clusters of name pixels in the order of their first pixel, as NameClustersPlain gives them."""
    h, w = logits.shape
    seen = np.zeros((h, w), dtype=bool)
    lum = luma.astype(np.int64)
    out = []
    for sy in range(h):
        for sx in range(w):
            if seen[sy, sx] or logits[sy, sx] < threshold:
                continue
            seen[sy, sx] = True
            walk, c = [(sx, sy)], dict(x0=sx, y0=sy, x1=sx, y1=sy, pixels=0, sure=0, peak=-2**31,
                                       sure_x0=INT32_MAX, sure_y0=INT32_MAX, sure_x1=-2**31, sure_y1=-2**31,
                                       down_steps=0, right_steps=0)
            i = 0
            while i < len(walk):
                x, y = walk[i]
                i += 1
                v = int(logits[y, x])
                c["x0"], c["x1"], c["y0"], c["y1"] = min(c["x0"], x), max(c["x1"], x), min(c["y0"], y), max(c["y1"], y)
                c["pixels"] += 1
                if v >= sure_level:
                    c["sure"] += 1
                    c["sure_x0"], c["sure_x1"] = min(c["sure_x0"], x), max(c["sure_x1"], x)
                    c["sure_y0"], c["sure_y1"] = min(c["sure_y0"], y), max(c["sure_y1"], y)
                c["peak"] = max(c["peak"], min(v - threshold, INT32_MAX))
                c["down_steps"] += abs(lum[y + 1, x] - lum[y, x]) if y + 1 < h else 0
                c["right_steps"] += abs(lum[y, x + 1] - lum[y, x]) if x + 1 < w else 0
                for ny in range(max(0, y - reach), min(h - 1, y + reach) + 1):
                    for nx in range(max(0, x - reach), min(w - 1, x + reach) + 1):
                        if not seen[ny, nx] and logits[ny, nx] >= threshold:
                            seen[ny, nx] = True
                            walk.append((nx, ny))
            out.append(c)
    return out


def features(c, logits, luma, cb, cr, threshold):
    """The features of cluster c, as ClusterFeatureReader::Read gives them."""
    h, w = luma.shape
    full_cb = np.repeat(np.repeat(cb.astype(np.int64) - 128, 2, axis=0), 2, axis=1)[:h, :w]
    full_cr = np.repeat(np.repeat(cr.astype(np.int64) - 128, 2, axis=0), 2, axis=1)[:h, :w]
    x0, y0, x1, y1 = c["x0"], c["y0"], c["x1"], c["y1"]
    bw, bh = x1 - x0 + 1, y1 - y0 + 1
    box_l = luma[y0:y1 + 1, x0:x1 + 1].astype(np.int64)
    box_v = logits[y0:y1 + 1, x0:x1 + 1].astype(np.int64)
    name = box_v >= threshold
    steps = (box_v[name] - threshold) // LOGIT_STEP
    logit_hist = np.bincount(np.minimum(steps, LOGIT_BINS - 1), minlength=LOGIT_BINS)
    luma_hist = np.bincount(box_l.ravel(), minlength=256)
    names = int(name.sum())
    area = bw * bh
    name_luma_mean = _c_div(int(box_l[name].sum()), names) if names else 0
    box_cb = full_cb[y0:y1 + 1, x0:x1 + 1]
    box_cr = full_cr[y0:y1 + 1, x0:x1 + 1]
    name_cb_mean = _c_div(int(box_cb[name].sum()), names) if names else 0
    name_cr_mean = _c_div(int(box_cr[name].sum()), names) if names else 0
    spread = int((np.abs(box_cb[name] - name_cb_mean) + np.abs(box_cr[name] - name_cr_mean)).sum())
    dark_px = box_l <= name_luma_mean - OUTLINE_DROP
    dark = int(dark_px.sum())
    cols = name.any(axis=0)
    groups = int(cols[0]) + int((cols[1:] & ~cols[:-1]).sum())
    down, right = _steps(luma, x0, y0, x1, y1)
    a_down, a_right = _steps(luma, max(0, x0 - AROUND_COLUMNS), max(0, y0 - AROUND_ROWS),
                             min(w - 1, x1 + AROUND_COLUMNS), min(h - 1, y1 + AROUND_ROWS))
    cores = c["sure_x0"] <= c["sure_x1"]
    f = [c["pixels"], c["sure"], _c_div(c["peak"], LOGIT_STEP), bw, bh,
         c["sure_x1"] - c["sure_x0"] + 1 if cores else 0, c["sure_y1"] - c["sure_y0"] + 1 if cores else 0,
         _per_mille(c["pixels"], area), _per_mille(c["sure"], c["pixels"]), _ratio(c["down_steps"], c["right_steps"]),
         _quantile(logit_hist, names, 500), _quantile(logit_hist, names, 900),
         _c_div(int(steps.sum()), names) if names else 0,
         int(name.any(axis=1).sum()), int(cols.sum()), groups, _ratio(down, right),
         _quantile(luma_hist, area, 100), _quantile(luma_hist, area, 500), _quantile(luma_hist, area, 900),
         name_luma_mean, _c_div(down * 16, area), _c_div(right * 16, area), _ratio(a_down, a_right),
         _c_div(bw * 100, bh), _per_mille(dark, area), name_cb_mean, name_cr_mean,
         _c_div(spread * 16, names) if names else 0, _c_div(int(box_cb[dark_px].sum()), dark) if dark else 0,
         _c_div(int(box_cr[dark_px].sum()), dark) if dark else 0]
    return [_clamp16(v) for v in f]
