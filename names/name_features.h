// What the learned name detector sees of each 2x2 block of the canonical planes: its features,
// and the cheap candidate test that decides where the network runs at all.
#pragma once

#include <cstdint>

#include "names/name_net_kernels.h"
#include "names/name_net_weights.h"
#include "names/name_planes.h"

// Features per block: the four lumas and the chroma pair less 128, two table values per luma,
// four per chroma pair (docs/name-net.md).
inline constexpr int32_t kNameFeatures = 18;

// The features of blocks x = clamp(i - pad, 0, blocks_w - 1) of block row clamp(by, 0, blocks_h - 1)
// for i in i0..i1-1, into out[i * kNameFeatures ...]: the grid padded by `pad` blocks on every side
// by repeating its edge blocks.
void BlockFeaturesRow(const NameNetWeights& weights, const CanonicalPlanes& planes, int32_t by, int32_t pad, int32_t i0,
                      int32_t i1, int16_t* out);

// The look-up tables' features as whole stores: each luma's two values, each chroma pair's four,
// as the int16s they become, so that a block's features are a few word copies.
struct FeatureTables {
    uint32_t luma[256];        // LUT_Y[y][0], LUT_Y[y][1] as two int16, the first in the low half
    uint64_t chroma[64 * 64];  // LUT_UV[cb >> 2][cr >> 2][0..3] as four int16, the first lowest
    explicit FeatureTables(const NameNetWeights& weights);
};

// BlockFeaturesRow through the tables: the same features, a few times faster.
void TabledFeaturesRow(const FeatureTables& tables, const CanonicalPlanes& planes, int32_t by, int32_t pad, int32_t i0,
                       int32_t i1, int16_t* out);

// The candidate test on block row `by`: candidates[bx] is 1 when one of the block's four lumas
// p has Y[p] >= ymin and Y[p] - min(3x3 around p) >= cmin (the neighbourhood clamped at the
// planes' edges), 0 otherwise. Returns the number of candidates.
int32_t CandidateRow(const CanonicalPlanes& planes, int32_t by, int32_t ymin, int32_t cmin, uint8_t* candidates,
                     const NameKernels& kernels = BestNameKernels());
