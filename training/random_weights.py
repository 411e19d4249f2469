"""Writes a weights file of the learned name detector's shape with deterministic random values.

It stands in for the trained file wherever the code, not the model, is under test: it respects
every bound of the contract (int8 tables, int16 weights, no int32 overflow) and puts a few
weights at the int16 extremes, so the fast paths meet them. It finds no names.

    /usr/bin/python3 training/random_weights.py --out training/random_name_net.json
"""

import argparse
import json

VERSION = "random_weights 1"
SEED = 0x6F7276616E65  # fixed: the file is the same on every machine and numpy version


class SplitMix64:
    """A generator of our own, so the file does not depend on numpy's streams."""

    def __init__(self, seed):
        self.state = seed & (2**64 - 1)

    def next(self):
        self.state = (self.state + 0x9E3779B97F4A7C15) & (2**64 - 1)
        z = self.state
        z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & (2**64 - 1)
        z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & (2**64 - 1)
        return z ^ (z >> 31)

    def int(self, lo, hi):
        """Uniform in lo..hi inclusive."""
        return lo + self.next() % (hi - lo + 1)


def layer(rng, k, cin, cout, shift, scale, last=False):
    weights = []
    for _ in range(cout * k * k * cin):
        r = rng.int(0, 999)
        # One weight in a thousand at an extreme of int16, to stress the multiply-adds; the
        # layer's bound still holds (k * k * cin * 32768 * 255 < 2^31 for these widths).
        weights.append(32767 if r == 0 else -32768 if r == 1 else rng.int(-scale, scale))
    bias = [rng.int(-scale * 64, scale * 64) for _ in range(cout)]
    return {"k": k, "cin": cin, "cout": cout, "shift": 0 if last else shift, "weights": weights, "bias": bias}


def random_weights():
    rng = SplitMix64(SEED)
    lut_y = [rng.int(-128, 127) for _ in range(256 * 2)]
    lut_uv = [rng.int(-128, 127) for _ in range(64 * 64 * 4)]
    layers = [layer(rng, 3, 18, 16, 9, 40)]
    layers += [layer(rng, 3, 16, 16, 9, 40) for _ in range(3)]
    layers.append(layer(rng, 1, 16, 4, 0, 40, last=True))
    return {
        "version": VERSION,
        "data": f"none: deterministic random values (seed {SEED:#x})",
        "validation": "none: random weights find no names",
        "lut_y": lut_y,
        "lut_uv": lut_uv,
        "layers": layers,
        "threshold": 0,
        "ymin": 80,
        "cmin": 16,
    }


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--out", required=True)
    args = ap.parse_args()
    with open(args.out, "w", encoding="utf-8") as f:
        json.dump(random_weights(), f, separators=(",", ":"))
        f.write("\n")


if __name__ == "__main__":
    main()
