"""The integer reference of the small feature network (names/feature_net.h), numpy only.

    acc = bias[o] + sum_i weights[o][i] * a[i]   (int64; a = the int16 features at the first layer)
    hidden layers: clamp(acc >> shift, 0, 255); the last layer has one output, its acc the logit.

The C++ gives the same logits to the last bit; the fitting (feature_net_fit.py) and the dump of the
generated source (dump_feature_net.py) read and write the same JSON:
    {"version", "inputs", "feature_names", "layers": [{"inputs", "outputs", "shift", "weights"
     (flat, [outputs][inputs]), "bias"}], "threshold", "figures"}
"""

import json

import numpy as np

MAX_WIDTH = 64  # kFeatureNetMaxWidth


def load(path):
    with open(path) as f:
        return json.load(f)


def save(net, path):
    with open(path, "w") as f:
        json.dump(net, f, indent=1)
        f.write("\n")


def check(net):
    """None when the net keeps the C++'s contract, else what is wrong."""
    layers = net["layers"]
    if not layers:
        return "no layers"
    width = net["inputs"]
    if not 1 <= width <= MAX_WIDTH:
        return "inputs outside 1..%d" % MAX_WIDTH
    for l in layers:
        if l["inputs"] != width:
            return "a layer does not read what the one before it gives"
        if not 1 <= l["outputs"] <= MAX_WIDTH:
            return "outputs outside 1..%d" % MAX_WIDTH
        if not 0 <= l["shift"] <= 62:
            return "shift outside 0..62"
        if len(l["weights"]) != l["inputs"] * l["outputs"] or len(l["bias"]) != l["outputs"]:
            return "weights or bias of the wrong length"
        if any(not -32768 <= w <= 32767 for w in l["weights"]):
            return "a weight outside int16"
        if any(not -2**31 <= b < 2**31 for b in l["bias"]):
            return "a bias outside int32"
        width = l["outputs"]
    if width != 1:
        return "the last layer gives more than the logit"
    return None


def logits(net, X):
    """The logit of every row of X (ints, [N, inputs]) as np.int64[N]."""
    a = np.asarray(X, dtype=np.int64)
    if a.ndim != 2 or a.shape[1] != net["inputs"]:
        raise ValueError("features must be [N, %d]" % net["inputs"])
    if np.any(a < -32768) or np.any(a > 32767):
        raise ValueError("features outside int16")
    layers = net["layers"]
    for n, l in enumerate(layers):
        w = np.asarray(l["weights"], dtype=np.int64).reshape(l["outputs"], l["inputs"])
        acc = a @ w.T + np.asarray(l["bias"], dtype=np.int64)
        if n + 1 == len(layers):
            return acc[:, 0]
        a = np.clip(acc >> l["shift"], 0, 255)
    raise AssertionError("unreachable")
