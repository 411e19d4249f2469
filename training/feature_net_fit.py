"""Fits the small feature network (names/feature_net.h) to labelled feature vectors.

A float multilayer perceptron (ReLU) on standardised inputs, trained with torch on the CPU with a
fixed seed and deterministic algorithms, then folded and quantised to the integer form the C++
evaluates (feature_net_int.py): the standardisation goes into the first layer, each layer's
weights become int16 at the largest power-of-two scale that keeps every weight and bias in range,
and each hidden layer's shift maps its activations on the fitting data to 0..255 (99.9th
percentile at the top). The threshold is left at 0, the float model's even odds; the caller
chooses its own on data it holds apart.

Features should be ints that use the int16 range sensibly (counts as they are, or logarithms
scaled by a power of two for quantities spanning decades): each feature's weight is scaled once
for the whole layer, so a feature a thousand times smaller in range than the others keeps
fewer bits of its weight.

    import feature_net_fit as fit
    net = fit.fit(X, y, weight=w, hidden=(16, 8), seed=0, version="check_verdict 1",
                  feature_names=[...])
    net["threshold"] = ...   # chosen on held data with feature_net_int.logits
    fit.save(net, "training/out/check_verdict.json")
"""

import math

import numpy as np

import feature_net_int as fni

save = fni.save


def _scale_shift(max_weight, max_bias):
    """The largest s with max_weight * 2^s <= 32767 and max_bias * 2^s < 2^31 - 1."""
    s = 62
    if max_weight > 0:
        s = min(s, math.floor(math.log2(32767.0 / max_weight)))
    if max_bias > 0:
        s = min(s, math.floor(math.log2((2**31 - 2) / max_bias)))
    return s


def quantise(layers_float, mean, std, X, version, feature_names, figures=""):
    """The integer net of float layers [(W [out, in], b [out])] applied to (x - mean) / std."""
    a_float = np.asarray(X, dtype=np.float64)
    a_int = np.asarray(X, dtype=np.int64)
    W0, b0 = layers_float[0]
    # A feature constant over the fitting data was standardised to 0 there: whatever weight it
    # kept from its start would only spend the layer's int16 range.
    varies = std > 1e-6
    W = np.where(varies[None, :], W0 / np.where(varies, std, 1.0)[None, :], 0.0)
    b = b0 - W @ mean
    in_scale = 1.0  # the integer input of this layer is in_scale times its float input
    out = []
    for n, (Wn, bn) in enumerate(layers_float):
        if n > 0:
            W, b = Wn, bn
        last = n + 1 == len(layers_float)
        Wq = W / in_scale
        s = _scale_shift(np.abs(Wq).max(), np.abs(b).max())
        wi = np.clip(np.rint(Wq * 2.0**s), -32768, 32767).astype(np.int64)
        bi = np.clip(np.rint(b * 2.0**s), -2**31, 2**31 - 1).astype(np.int64)
        acc = a_int @ wi.T + bi
        h = np.maximum(a_float @ W.T + b, 0.0)
        shift = 0
        if not last:
            top = max(float(np.percentile(h, 99.9)), 1e-9)
            q = 2.0 ** math.floor(math.log2(255.0 / top))  # integer activation = q * float
            shift = s - int(round(math.log2(q)))
            if shift < 0:  # the weights' scale cannot carry q: take the activations coarser
                shift = 0
                q = 2.0**s
            if shift > 62:
                shift, q = 62, 2.0 ** (s - 62)
            a_int = np.clip(acc >> shift, 0, 255)
            a_float = h
            in_scale = q
        out.append({"inputs": int(W.shape[1]), "outputs": int(W.shape[0]), "shift": int(shift),
                    "weights": [int(v) for v in wi.ravel()], "bias": [int(v) for v in bi]})
    net = {"version": version, "inputs": int(np.asarray(X).shape[1]), "feature_names": list(feature_names),
           "layers": out, "threshold": 0, "figures": figures}
    problem = fni.check(net)
    if problem:
        raise ValueError("quantised net breaks the contract: " + problem)
    return net


def fit(X, y, weight=None, hidden=(16, 8), seed=0, epochs=200, lr=3e-3, batch=4096, weight_decay=1e-4,
        threads=4, version="feature_net", feature_names=None, figures=""):
    """The integer net fitted to features X (ints [N, F]) and labels y (0/1 [N]), weights per row."""
    import torch

    torch.manual_seed(seed)
    torch.use_deterministic_algorithms(True)
    torch.set_num_threads(threads)
    X = np.asarray(X)
    y = np.asarray(y, dtype=np.float32)
    n, f = X.shape
    if feature_names is None:
        feature_names = ["f%d" % i for i in range(f)]
    if any(w > fni.MAX_WIDTH for w in hidden):
        raise ValueError("hidden layers wider than %d" % fni.MAX_WIDTH)
    mean = X.astype(np.float64).mean(axis=0)
    std = X.astype(np.float64).std(axis=0)
    xs = torch.tensor((X - mean) / np.where(std > 1e-6, std, 1.0), dtype=torch.float32)
    ys = torch.tensor(y)
    ws = torch.tensor(np.ones(n, np.float32) if weight is None else np.asarray(weight, np.float32))
    widths = [f, *hidden, 1]
    mods = []
    for i in range(len(widths) - 1):
        mods.append(torch.nn.Linear(widths[i], widths[i + 1]))
        if i + 2 < len(widths):
            mods.append(torch.nn.ReLU())
    model = torch.nn.Sequential(*mods)
    opt = torch.optim.Adam(model.parameters(), lr=lr, weight_decay=weight_decay)
    gen = torch.Generator().manual_seed(seed)
    for _ in range(epochs):
        order = torch.randperm(n, generator=gen)
        for start in range(0, n, batch):
            idx = order[start:start + batch]
            loss = torch.nn.functional.binary_cross_entropy_with_logits(
                model(xs[idx])[:, 0], ys[idx], weight=ws[idx], reduction="sum") / ws[idx].sum()
            opt.zero_grad()
            loss.backward()
            opt.step()
    linears = [m for m in model if isinstance(m, torch.nn.Linear)]
    layers_float = [(m.weight.detach().double().numpy(), m.bias.detach().double().numpy()) for m in linears]
    return quantise(layers_float, mean, std, X, version, feature_names, figures)
