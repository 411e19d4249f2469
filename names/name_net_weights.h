// The weights of the learned name detector, as training/dump_weights.py writes them into the
// generated name_net_weights.cpp: constant tables, nothing computed when the program starts.
// docs/name-net.md describes what every number means.
#pragma once

#include <cstdint>

struct NameNetLayer {
    int32_t k;               // kernel size: 3 or 1
    int32_t cin;             // input channels, even
    int32_t cout;            // output channels, even; a multiple of 8 in hidden layers
    int32_t shift;           // hidden layers: clamp(acc >> shift, 0, 255); the last layer keeps acc
    const int16_t* weights;  // [cout][k][k][cin]
    const int32_t* bias;     // [cout]
};

struct NameNetWeights {
    const char* version;   // the training script's, as its export names it
    const int8_t* lut_y;   // [256][2]: two features of each luma value
    const int8_t* lut_uv;  // [64][64][4]: four features of (Cb >> 2, Cr >> 2)
    const NameNetLayer* layers;
    int32_t layer_count;  // the last layer is 1x1 with four outputs, one logit per pixel of a block
    int32_t threshold;    // a pixel is a name pixel when its logit is at least this
    int32_t ymin, cmin;   // the candidate test: Y >= ymin and Y - min(3x3) >= cmin
    // and, when ridge_reach is 1 or more, a ridge: Y - max(min of the ridge_reach pixels on the
    // left, min of those on the right) >= ridge_min, or the same along the column
    int32_t ridge_reach, ridge_min;
    int32_t spread;  // 1: a block beside a passing one is a candidate too; 0: only the block itself
    uint64_t hash;   // FNV-1a 64 of every number above, as dump_weights.py computes it
};

// The trained detector (names/name_net_weights.cpp, generated).
extern const NameNetWeights kNameNetWeights;
