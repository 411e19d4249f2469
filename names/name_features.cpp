/*
 * Turns block rows of the canonical planes into the network's int16 features, and marks the blocks
 * that are candidates for it. BlockFeaturesRow computes the features straight from the weights,
 * while TabledFeaturesRow copies them from a FeatureTables built beforehand; both must write the
 * same values in the same order. For candidates, CandidateRow prepares thresholds and row pointers
 * for a kernel that tests one block row, and CandidateRows runs it over a band and, when asked,
 * spreads each passing block to its neighbours.
 */
#include "names/name_features.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

void BlockFeaturesRow(const NameNetWeights& weights, const CanonicalPlanes& planes, int32_t by, int32_t pad, int32_t i0,
                      int32_t i1, int16_t* out) {
    by = std::clamp(by, 0, planes.blocks_h - 1);
    const uint8_t* y0 = planes.y_row(2 * by);
    const uint8_t* y1 = planes.y_row(2 * by + 1);
    const uint8_t* u = planes.u.data() + by * ptrdiff_t{planes.blocks_w};
    const uint8_t* v = planes.v.data() + by * ptrdiff_t{planes.blocks_w};
    for (int32_t i = i0; i < i1; ++i) {
        // With pad 2, i = 0, 1 and 2 all read block 0, and i = 3 reads block 1.
        const int32_t bx = std::clamp(i - pad, 0, planes.blocks_w - 1);
        const int32_t lumas[4] = {y0[2 * bx], y0[2 * bx + 1], y1[2 * bx], y1[2 * bx + 1]};
        // The slot goes by i itself, not i - i0, so `out` must point at the start of the padded
        // row even when only a part of it is made.
        int16_t* f = out + ptrdiff_t{i} * kNameFeatures;
        for (int k = 0; k < 4; ++k) f[k] = static_cast<int16_t>(lumas[k] - 128);
        f[4] = static_cast<int16_t>(u[bx] - 128);
        f[5] = static_cast<int16_t>(v[bx] - 128);
        for (int k = 0; k < 4; ++k) {
            f[6 + 2 * k] = weights.lut_y[2 * lumas[k]];
            f[7 + 2 * k] = weights.lut_y[2 * lumas[k] + 1];
        }
        // Chroma is looked up at a quarter of its resolution, 64 levels each way with four values
        // a pair: cb 130 and cr 7 give entry 32 * 64 + 1 = 2049, at offset 8196.
        const int8_t* uv = weights.lut_uv + ((u[bx] >> 2) * 64 + (v[bx] >> 2)) * 4;
        for (int k = 0; k < 4; ++k) f[14 + k] = uv[k];
    }
}

FeatureTables::FeatureTables(const NameNetWeights& weights) {
    // Widens with the sign, then drops to 16 unsigned bits. Without the second step a -1 would
    // fill the higher bits as well and overwrite its neighbours in the word.
    const auto word = [](int8_t v) { return static_cast<uint16_t>(int16_t{v}); };
    for (int32_t y = 0; y < 256; ++y)
        luma[y] = word(weights.lut_y[2 * y]) | uint32_t{word(weights.lut_y[2 * y + 1])} << 16;
    for (int32_t i = 0; i < 64 * 64; ++i) {
        // The loop below only sets bits, so the word must start at zero. Values 1, -1, 0, 2 become
        // 0x00020000FFFF0001.
        chroma[i] = 0;
        for (int k = 0; k < 4; ++k) chroma[i] |= uint64_t{word(weights.lut_uv[4 * i + k])} << (16 * k);
    }
}

static_assert(std::endian::native == std::endian::little, "the tables' words are little-endian int16s");

namespace {
// One block's 18 features from its samples.
inline void BlockFeatures(const FeatureTables& t, int32_t a, int32_t b, int32_t c, int32_t d, int32_t cb, int32_t cr,
                          int16_t* f) {
    f[0] = static_cast<int16_t>(a - 128);
    f[1] = static_cast<int16_t>(b - 128);
    f[2] = static_cast<int16_t>(c - 128);
    f[3] = static_cast<int16_t>(d - 128);
    f[4] = static_cast<int16_t>(cb - 128);
    f[5] = static_cast<int16_t>(cr - 128);
    const uint32_t lumas[4] = {t.luma[a], t.luma[b], t.luma[c], t.luma[d]};
    // Four words are eight int16s, f[6] to f[13], and the chroma word fills f[14] to f[17]. They
    // go by memcpy because f is only sure to be aligned for int16.
    std::memcpy(f + 6, lumas, sizeof lumas);
    std::memcpy(f + 14, &t.chroma[(cb >> 2) * 64 + (cr >> 2)], sizeof(uint64_t));
}
}  // namespace

void TabledFeaturesRow(const FeatureTables& tables, const CanonicalPlanes& planes, int32_t by, int32_t pad, int32_t i0,
                       int32_t i1, int16_t* out) {
    by = std::clamp(by, 0, planes.blocks_h - 1);
    const uint8_t* y0 = planes.y_row(2 * by);
    const uint8_t* y1 = planes.y_row(2 * by + 1);
    const uint8_t* u = planes.u.data() + by * ptrdiff_t{planes.blocks_w};
    const uint8_t* v = planes.v.data() + by * ptrdiff_t{planes.blocks_w};
    const auto block = [&](int32_t i, int32_t bx) {
        BlockFeatures(tables, y0[2 * bx], y0[2 * bx + 1], y1[2 * bx], y1[2 * bx + 1], u[bx], v[bx],
                      out + ptrdiff_t{i} * kNameFeatures);
    };
    // The padding repeats the edge blocks; between, no clamp.
    const int32_t inner0 = std::clamp(pad, i0, i1), inner1 = std::clamp(pad + planes.blocks_w, inner0, i1);
    // Three stretches cover i0 to i1 - 1 once each, and any may be empty. With pad 2, 10 blocks
    // and i from 0 to 13, slots 0 and 1 repeat block 0, 2 to 11 take blocks 0 to 9, and 12 and 13
    // repeat block 9.
    for (int32_t i = i0; i < inner0; ++i) block(i, 0);
    for (int32_t i = inner0; i < inner1; ++i) block(i, i - pad);
    for (int32_t i = inner1; i < i1; ++i) block(i, planes.blocks_w - 1);
}

CandidateTest CandidateTestOf(const NameNetWeights& weights) {
    // Filled by position, so this order must follow the fields of CandidateTest.
    return {weights.ymin, weights.cmin, weights.ridge_reach, weights.ridge_min, weights.spread};
}

int32_t CandidateRow(const CanonicalPlanes& planes, int32_t by, const CandidateTest& test, uint8_t* passing,
                     const NameKernels& kernels) {
    const int32_t h = 2 * planes.blocks_h;
    const int32_t reach = std::clamp(test.ridge_reach, 0, kLargestRidgeReach);
    // Thresholds outside the samples' range: a test no pixel passes.
    if (test.ymin > 255 || test.cmin > 255 || (reach > 0 && test.ridge_min > 255)) {
        // These cases must leave before the casts below: a ymin of 256 would become 0 as a uint8_t
        // and turn the strictest test into the loosest.
        std::fill_n(passing, planes.blocks_w, uint8_t{0});
        return 0;
    }
    const CandidateThresholds t{static_cast<uint8_t>(std::max(test.ymin, 0)),
                                static_cast<uint8_t>(std::max(test.cmin, 0)),
                                static_cast<uint8_t>(std::max(test.ridge_min, 0)), reach};
    const int32_t above = CandidateRowReach(t);
    // Holds `above` rows over the block, its own two and `above` under it, so `above` must not
    // exceed kLargestRidgeReach. For block row 3 and `above` 2 these are luma rows 4 to 9; at the
    // frame's edge the outermost row is repeated.
    const uint8_t* rows[2 * kLargestRidgeReach + 2];
    for (int32_t k = 0; k < 2 * above + 2; ++k) rows[k] = planes.y_row(std::clamp(2 * by - above + k, 0, h - 1));
    kernels.candidate_blocks(rows, 2 * planes.blocks_w, t, passing);
    int32_t count = 0;
    for (int32_t bx = 0; bx < planes.blocks_w; ++bx) count += passing[bx];
    return count;
}

int32_t CandidateRows(const CanonicalPlanes& planes, int32_t by0, int32_t by1, const CandidateTest& test,
                      uint8_t* candidates, const NameKernels& kernels) {
    const int32_t bw = planes.blocks_w;
    // Output rows count from by0 after this clamp: a call with by0 = -2 writes block row 0 at the
    // start of `candidates`.
    by0 = std::max(by0, 0);
    by1 = std::min(by1, planes.blocks_h);
    int32_t count = 0;
    if (test.spread <= 0) {
        for (int32_t by = by0; by < by1; ++by)
            count += CandidateRow(planes, by, test, candidates + size_t(by - by0) * bw, kernels);
        return count;
    }
    // Each block row's own passes, a row above and below the band's included, in a ring of three;
    // a candidate row is the union of three of them, widened by a block on each side.
    std::vector<uint8_t> ring(size_t(3) * bw), merged(bw);
    // Adding 3 keeps the slot in range for the row over the frame: -1 goes to slot 2.
    const auto own = [&](int32_t by) -> const uint8_t* { return ring.data() + size_t((by % 3 + 3) % 3) * bw; };
    const auto fill = [&](int32_t by) {
        uint8_t* row = ring.data() + size_t((by % 3 + 3) % 3) * bw;
        // Rows outside the frame pass nothing. Those inside it but outside the band are still
        // tested, so a frame cut into bands gets the same candidates as in one go.
        if (by < 0 || by >= planes.blocks_h) {
            std::fill_n(row, bw, uint8_t{0});
        } else {
            CandidateRow(planes, by, test, row, kernels);
        }
    };
    if (by0 >= by1) return 0;
    // The loop makes only the row below the current one, so the first two must be there before it
    // starts.
    fill(by0 - 1);
    fill(by0);
    for (int32_t by = by0; by < by1; ++by) {
        // Takes the slot of row by - 2, which no later row needs.
        fill(by + 1);
        const uint8_t *a = own(by - 1), *b = own(by), *c = own(by + 1);
        for (int32_t bx = 0; bx < bw; ++bx) merged[bx] = a[bx] | b[bx] | c[bx];
        uint8_t* out = candidates + size_t(by - by0) * bw;
        // Reads `merged` and writes `out`: done in place, one passing block would spread on to the
        // end of the row. Here 0 0 1 0 0 becomes 0 1 1 1 0.
        for (int32_t bx = 0; bx < bw; ++bx) {
            const uint8_t left = bx > 0 ? merged[bx - 1] : 0, right = bx + 1 < bw ? merged[bx + 1] : 0;
            out[bx] = left | merged[bx] | right;
            count += out[bx];
        }
    }
    return count;
}
