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

// The candidate test as the weights give it (docs/name-net.md): a pixel passes by its brightness,
// its rise over its 3x3 neighbourhood and, with a ridge reach, its rise over both sides along a
// row or a column (CandidatePixel); a block passes when one of its pixels does; with spread 1,
// the blocks beside a passing block (its 3x3 of blocks, within the frame) are candidates too.
struct CandidateTest {
    int32_t ymin = 0, cmin = 0;
    int32_t ridge_reach = 0, ridge_min = 0;
    int32_t spread = 0;
};

CandidateTest CandidateTestOf(const NameNetWeights& weights);

// The blocks of block row `by` that pass themselves (the spread aside): passing[bx] is 1 or 0,
// the neighbourhoods clamped at the planes' edges. Thresholds above 255 pass no pixel; ymin,
// cmin and ridge_min below 0 count as 0, a ridge reach outside 0..kLargestRidgeReach as the
// nearest end. Returns the number of passing blocks.
int32_t CandidateRow(const CanonicalPlanes& planes, int32_t by, const CandidateTest& test, uint8_t* passing,
                     const NameKernels& kernels = BestNameKernels());

// The candidates of block rows by0..by1-1, the spread included, into
// candidates[(by - by0) * blocks_w + bx]. Returns their number.
int32_t CandidateRows(const CanonicalPlanes& planes, int32_t by0, int32_t by1, const CandidateTest& test,
                      uint8_t* candidates, const NameKernels& kernels = BestNameKernels());
