"""Writes the feature network's fixtures for the C++ test: the net (tests/names/fixtures/feature_net.json,
and its generated source tests/names/feature_net_fixture_weights.cpp through dump_feature_net.py) and
vectors with their logits (tests/names/fixtures/feature_net.txt).

A net fitted by feature_net_fit.py to a drawn problem (two rings of points, with features on
scales from units to int16's ends, some constant), and vectors with the logits the integer
reference gives them, chosen to reach the arithmetic's corners: negative sums that round down,
activations that clamp at 255, features at -32768 and 32767.

    /usr/bin/python3 training/make_feature_net_fixture.py
"""

import argparse
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import dump_feature_net as dump  # noqa: E402
import feature_net_fit as fit  # noqa: E402
import feature_net_int as fni  # noqa: E402


def problem(rng, n):
    angle = rng.uniform(0, 2 * np.pi, n)
    inner = rng.random(n) < 0.5
    radius = np.where(inner, rng.uniform(0, 1, n), rng.uniform(1.3, 2.3, n))
    x = np.stack([radius * np.cos(angle), radius * np.sin(angle)], axis=1)
    X = np.stack([
        np.rint(x[:, 0] * 4000), np.rint(x[:, 1] * 15), np.rint(rng.normal(0, 300, n)),
        np.full(n, 7), np.rint(x[:, 0] * x[:, 1] * 900)], axis=1).clip(-32768, 32767).astype(np.int64)
    return X, inner.astype(np.int64)


def write(net, X, path):
    L = fni.logits(net, X)
    with open(path, "w") as f:
        f.write("# Made by training/make_feature_net_fixture.py: per line the features, then the logit.\n")
        f.write("vectors %d inputs %d\n" % (len(X), net["inputs"]))
        for x, logit in zip(X, L):
            f.write(" ".join(str(int(v)) for v in x) + " " + str(int(logit)) + "\n")


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--root", default=".", help="the project's root")
    a = ap.parse_args()
    rng = np.random.default_rng(5)
    X, y = problem(rng, 6000)
    net = fit.fit(X, y, hidden=(16, 8), seed=3, epochs=60, version="feature net fixture",
                  feature_names=["x", "y", "noise", "constant", "product"])
    Xt, yt = problem(rng, 2000)
    said = fni.logits(net, Xt) >= net["threshold"]
    print("held-out accuracy of the integer net: %.3f" % (said == (yt == 1)).mean())
    corners = np.array([[32767, 32767, 32767, 7, 32767], [-32768, -32768, -32768, 7, -32768],
                        [0, 0, 0, 7, 0], [32767, -32768, 0, 7, -32768]], dtype=np.int64)
    net["threshold"] = 1000
    json_path = "tests/names/fixtures/feature_net.json"
    fni.save(net, os.path.join(a.root, json_path))
    with open(os.path.join(a.root, "tests/names/feature_net_fixture_weights.cpp"), "w") as f:
        f.write(dump.source(net, json_path, "kFeatureNetFixtureWeights", "tests/names/feature_net_fixture.h"))
    write(net, np.concatenate([Xt[:60], corners]), os.path.join(a.root, "tests/names/fixtures/feature_net.txt"))


if __name__ == "__main__":
    main()
