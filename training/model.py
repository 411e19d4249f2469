"""The name detector's network in PyTorch, trained with its integer form in mind: the same
look-up tables, layers and 2x2-block logits as name_net_int.py, with fake quantisation of the
tables to int8, the weights to int16 and the activations to the 8-bit clamp-and-shift form, and
the export of exactly that integer model."""
import math

import numpy as np
import torch
import torch.nn as nn
import torch.nn.functional as F

# Features are integers (plane value - 128, table entries int8); the float model sees them / 64.
FEATURE_SCALE = 1.0 / 64
INT16_MAX = 32767
# Weights may grow a little after the shifts are fixed; their int16 grid keeps this headroom.
WEIGHT_HEADROOM = 1.5


class RoundSTE(torch.autograd.Function):
    @staticmethod
    def forward(ctx, x):
        return torch.round(x)

    @staticmethod
    def backward(ctx, g):
        return g


class FloorSTE(torch.autograd.Function):
    @staticmethod
    def forward(ctx, x):
        return torch.floor(x)

    @staticmethod
    def backward(ctx, g):
        return g


class NameNet(nn.Module):
    def __init__(self, widths=(16, 16, 16, 16)):
        super().__init__()
        self.lut_y = nn.Parameter(torch.randn(256, 2) * 0.3)
        self.lut_uv = nn.Parameter(torch.randn(64 * 64, 4) * 0.3)
        cin = 18
        self.convs = nn.ModuleList()
        for w in widths:
            self.convs.append(nn.Conv2d(cin, w, 3))
            cin = w
        self.head = nn.Conv2d(cin, 4, 1)
        self.quant = False
        self.act_scale = [1.0] * len(widths)  # real value of one activation step, per hidden layer
        self.shifts = [0] * len(widths)

    @property
    def radius(self):
        return len(self.convs)

    def _lut(self, table):
        if not self.quant:
            return table
        q = torch.clamp(RoundSTE.apply(table / FEATURE_SCALE), -128, 127)
        return q * FEATURE_SCALE

    def features(self, y, u, v):
        """y (N, 2Hb, 2Wb) uint8 as long, u, v (N, Hb, Wb) -> (N, 18, Hb, Wb) float features."""
        y0, y1, y2, y3 = y[:, 0::2, 0::2], y[:, 0::2, 1::2], y[:, 1::2, 0::2], y[:, 1::2, 1::2]
        lut_y = self._lut(self.lut_y)
        lut_uv = self._lut(self.lut_uv)
        planes = [(p.float() - 128) * FEATURE_SCALE for p in (y0, y1, y2, y3, u, v)]
        f = torch.stack(planes, dim=1)
        ly = torch.cat([lut_y[p].permute(0, 3, 1, 2) for p in (y0, y1, y2, y3)], dim=1)
        luv = lut_uv[(u >> 2) * 64 + (v >> 2)].permute(0, 3, 1, 2)
        return torch.cat([f, ly, luv], dim=1)

    def _weight_scale(self, i, prev_scale):
        return self.act_scale[i] * 2.0 ** (-self.shifts[i]) / prev_scale

    def forward(self, y, u, v):
        """Logits (N, 4, Hb - 2R, Wb - 2R) of the valid convolution over the given blocks."""
        a = self.features(y, u, v)
        prev = FEATURE_SCALE
        for i, conv in enumerate(self.convs):
            if not self.quant:
                a = F.relu(conv(a))
                continue
            sw = self._weight_scale(i, prev)
            w = torch.clamp(RoundSTE.apply(conv.weight / sw), -INT16_MAX, INT16_MAX) * sw
            b = RoundSTE.apply(conv.bias / (sw * prev)) * (sw * prev)
            acc = F.conv2d(a, w, b)
            s = self.act_scale[i]
            a = torch.clamp(FloorSTE.apply(acc / s), 0, 255) * s
            prev = s
        if not self.quant:
            return self.head(a)
        sw = self.head_scale(prev)
        w = torch.clamp(RoundSTE.apply(self.head.weight / sw), -INT16_MAX, INT16_MAX) * sw
        b = RoundSTE.apply(self.head.bias / (sw * prev)) * (sw * prev)
        return F.conv2d(a, w, b)

    def head_scale(self, prev):
        return float(self.head.weight.detach().abs().max()) * WEIGHT_HEADROOM / INT16_MAX

    @torch.no_grad()
    def start_quantisation(self, y, u, v, percentile=99.99):
        """Fixes each hidden layer's activation step from the float activations of a batch, and
        the shifts that give its weights the finest int16 grid with some headroom."""
        a = self.features(y, u, v)
        prev = FEATURE_SCALE
        for i, conv in enumerate(self.convs):
            a = F.relu(conv(a))
            top = float(np.percentile(a.numpy().ravel(), percentile))
            s = max(top, 1e-3) / 255
            self.act_scale[i] = s
            wmax = float(conv.weight.abs().max()) * WEIGHT_HEADROOM
            # weight step = s * 2^-S / prev; the finest S with wmax / step <= INT16_MAX
            shift = int(math.floor(math.log2(INT16_MAX * s / (prev * wmax))))
            self.shifts[i] = max(0, min(31, shift))
            prev = s
        self.quant = True

    @torch.no_grad()
    def export(self):
        """The integer model as the weights file's dict (without version and figures), and the
        real value of one logit step (to turn a probability threshold into T)."""
        assert self.quant
        lut_y = torch.clamp(torch.round(self.lut_y / FEATURE_SCALE), -128, 127).long()
        lut_uv = torch.clamp(torch.round(self.lut_uv / FEATURE_SCALE), -128, 127).long()
        layers = []
        prev = FEATURE_SCALE
        in_bound = 128
        for i, conv in enumerate(self.convs):
            sw = self._weight_scale(i, prev)
            w = torch.clamp(torch.round(conv.weight / sw), -INT16_MAX, INT16_MAX).long()
            b = torch.round(conv.bias / (sw * prev)).long()
            layers.append(_layer(3, w, b, self.shifts[i], in_bound))
            prev = self.act_scale[i]
            in_bound = 255
        sw = self.head_scale(prev)
        w = torch.clamp(torch.round(self.head.weight / sw), -INT16_MAX, INT16_MAX).long()
        b = torch.round(self.head.bias / (sw * prev)).long()
        layers.append(_layer(1, w, b, 0, in_bound))
        net = {"lut_y": lut_y.reshape(-1).tolist(), "lut_uv": lut_uv.reshape(-1).tolist(), "layers": layers}
        return net, sw * prev


def _layer(k, w, b, shift, in_bound):
    cout, cin = w.shape[0], w.shape[1]
    flat = w.permute(0, 2, 3, 1).reshape(cout, -1)
    worst = int((flat.abs().sum(dim=1) * in_bound + b.abs()).max())
    if worst >= 2 ** 31:
        raise RuntimeError("layer sums could overflow int32 (%d)" % worst)
    return {"k": k, "cin": int(cin), "cout": int(cout), "shift": int(shift),
            "weights": flat.reshape(-1).tolist(), "bias": b.tolist()}
