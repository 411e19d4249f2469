// The row kernels of the learned name detector's layers: a table of function pointers filled
// with the plain kernels, and fast sets the processor may run beside them.
//
// Every fast kernel gives exactly the plain kernel's result for any input: the arithmetic is
// integer (int16 weights and activations, int32 sums that cannot overflow by the weights'
// bound), so a different order of the additions changes nothing.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>

// A layer as the kernels read it: the weights file's layout for the plain kernels, and the same
// weights in the order of multiply-adds on pairs of channels for the fast ones.
struct PackedLayer {
    int32_t k, cin, cout, shift;
    const int16_t* weights;  // [cout][k][k][cin]
    const int32_t* bias;     // [cout]
    // Output channels in groups of eight, the last one filled up with zero weights:
    // pairs[((tap * cin / 2 + p) * groups + g) * 16 + 2 * o + j] = W[8g + o][tap][2p + j].
    int32_t groups;
    const int16_t* pairs;
    const int32_t* group_bias;  // [groups * 8], zeros past cout
};

struct CanonicalMap;

// The candidate test's thresholds as the row kernels take them (docs/name-net.md).
struct CandidateThresholds {
    uint8_t ymin, cmin;
    uint8_t ridge_min;
    int32_t ridge_reach;  // 0 (no ridge test) .. kLargestRidgeReach
};

inline constexpr int32_t kLargestRidgeReach = 8;

// The luma rows the test of a block row reads above its top row (and below its bottom one): the
// 3x3 neighbourhood's one, or the ridge's reach.
inline int32_t CandidateRowReach(const CandidateThresholds& t) { return t.ridge_reach > 1 ? t.ridge_reach : 1; }

struct NameKernels {
    const char* name;

    // The canonical map's chroma on blocks 0..n-1 of a row (docs/name-net.md), cb and cr in the
    // input's coding: out_cb, out_cr the canonical chroma, and each block's chroma term of its
    // luma, q01 (cb - 128) + q02 (cr - 128) + 8192, into luma_chroma[2bx] and [2bx + 1]. The fast
    // kernels need every coefficient within int16 (MakeCanonicalPlanes takes the plain ones
    // otherwise).
    void (*map_chroma_row)(const CanonicalMap& map, const uint8_t* cb, const uint8_t* cr, int32_t n, uint8_t* out_cb,
                           uint8_t* out_cr, int32_t* luma_chroma);

    // The canonical map's luma on pixels 0..n-1 of a row: out[x] = clamp(16 + ((q00 (y[x] - luma_offset)
    // + luma_chroma[x]) >> 14), 0, 255).
    void (*map_luma_row)(const CanonicalMap& map, const uint8_t* y, int32_t n, const int32_t* luma_chroma,
                         uint8_t* out);

    // A hidden layer on outputs 0..n-1 of a row: in[ky] is the input row ky of the window, at the
    // input column of output 0, cin channels per column; out[i * cout + co] = clamp(acc >> shift, 0, 255).
    void (*hidden_row)(const PackedLayer& layer, const int16_t* const* in, int32_t n, int16_t* out);

    // The last layer on outputs 0..n-1 of a row, the sums kept: out[i * cout + co] = acc.
    void (*logits_row)(const PackedLayer& layer, const int16_t* const* in, int32_t n, int32_t* out);

    // The candidate test on one row of blocks: rows[0 .. 2 * CandidateRowReach(t) + 1] are the
    // luma rows 2by - reach .. 2by + 1 + reach of the canonical planes (the edge rows repeated
    // above and below the planes), `width` luma samples each (even); out[bx] =
    // CandidateBlock(rows, width, bx, t) for bx = 0..width/2-1.
    void (*candidate_blocks)(const uint8_t* const* rows, int32_t width, const CandidateThresholds& t, uint8_t* out);
};

// A pixel p passes when Y[p] >= ymin and Y[p] - min(3x3 around p) >= cmin and, with a ridge reach
// D of 1 or more, Y[p] is at least ridge_min above the darker of its two sides along the row or
// along the column: Y[p] - max(min(Y[p - 1..p - D]), min(Y[p + 1..p + D])) >= ridge_min. Letters
// are thin light strokes with a dark outline on both sides; the edge of a wide light shape has
// dark on one side only.
inline bool CandidatePixel(const uint8_t* const* rows, int32_t width, int32_t r, int32_t x,
                           const CandidateThresholds& t) {
    const auto at = [&](int32_t row, int32_t column) {
        return int32_t{rows[row][column < 0 ? 0 : column >= width ? width - 1 : column]};
    };
    const int32_t value = rows[r][x];
    if (value < t.ymin) return false;
    int32_t low = value;
    for (int32_t dy = -1; dy <= 1; ++dy)
        for (int32_t dx = -1; dx <= 1; ++dx) low = std::min(low, at(r + dy, x + dx));
    if (value - low < t.cmin) return false;
    if (t.ridge_reach == 0) return true;
    int32_t left = 255, right = 255, up = 255, down = 255;
    for (int32_t d = 1; d <= t.ridge_reach; ++d) {
        left = std::min(left, at(r, x - d));
        right = std::min(right, at(r, x + d));
        up = std::min(up, at(r - d, x));
        down = std::min(down, at(r + d, x));
    }
    return value - std::max(left, right) >= t.ridge_min || value - std::max(up, down) >= t.ridge_min;
}

// The candidate test of block bx as the contract words it: one of its four pixels (rows
// CandidateRowReach(t) and the one below, columns 2bx and 2bx+1) passes, the columns clamped at 0
// and width - 1. The fast kernels' edges use it.
inline uint8_t CandidateBlock(const uint8_t* const* rows, int32_t width, int32_t bx, const CandidateThresholds& t) {
    const int32_t top = CandidateRowReach(t);
    for (int32_t r = top; r <= top + 1; ++r)
        for (int32_t x = 2 * bx; x <= 2 * bx + 1; ++x)
            if (CandidatePixel(rows, width, r, x, t)) return 1;
    return 0;
}

const NameKernels& PlainNameKernels();
const NameKernels& Sse2NameKernels();   // SSE2; in the page, SIMD128 through the compiler's SSE2 headers
#if defined(ORVANE_NAME_NET_HAVE_AVX2)  // the native x86 build: AVX2 and the wider sets beside it
const NameKernels& Avx2NameKernels();
const NameKernels& AvxVnniNameKernels();     // AVX2 with vpdpwssd
const NameKernels& Avx512NameKernels();      // AVX-512 F and BW
const NameKernels& Avx512VnniNameKernels();  // AVX-512 with vpdpwssd
#endif

struct NameKernelSelection {
    const char* name;   // "plain", "sse2", "avx2", "avx_vnni", "avx512", "avx512_vnni"
    uint32_t features;  // every CpuFeature bit it needs
    const NameKernels& (*kernels)();
};

// Every selection this build holds, from the plain kernels up, each preferred to those before it
// on a processor that runs both (AVX2 and up only in the native build). Not a ladder: a
// processor may run AVX-512 VNNI without AVX-VNNI, or the other way round; AVX-VNNI stands
// before AVX2, so that it runs only when asked for.
std::span<const NameKernelSelection> NameKernelSelections();

// The last selection whose features are all given: tests and benchmarks pass fewer bits than the
// processor has to force one.
const NameKernels& SelectNameKernels(uint32_t cpu_features);

// What the detector runs: SelectNameKernels(CpuFeatures()), or in the native build the selection
// ORVANE_KERNELS names (the masking kernels' variable) when the processor runs it.
const NameKernels& BestNameKernels();

void HiddenRowPlain(const PackedLayer& layer, const int16_t* const* in, int32_t n, int16_t* out);
void LogitsRowPlain(const PackedLayer& layer, const int16_t* const* in, int32_t n, int32_t* out);
void MapChromaRowPlain(const CanonicalMap& map, const uint8_t* cb, const uint8_t* cr, int32_t n, uint8_t* out_cb,
                       uint8_t* out_cr, int32_t* luma_chroma);
void MapLumaRowPlain(const CanonicalMap& map, const uint8_t* y, int32_t n, const int32_t* luma_chroma, uint8_t* out);
void MapChromaRowSse2(const CanonicalMap& map, const uint8_t* cb, const uint8_t* cr, int32_t n, uint8_t* out_cb,
                      uint8_t* out_cr, int32_t* luma_chroma);
void MapLumaRowSse2(const CanonicalMap& map, const uint8_t* y, int32_t n, const int32_t* luma_chroma, uint8_t* out);
#if defined(ORVANE_NAME_NET_HAVE_AVX2)
void MapChromaRowAvx2(const CanonicalMap& map, const uint8_t* cb, const uint8_t* cr, int32_t n, uint8_t* out_cb,
                      uint8_t* out_cr, int32_t* luma_chroma);
void MapLumaRowAvx2(const CanonicalMap& map, const uint8_t* y, int32_t n, const int32_t* luma_chroma, uint8_t* out);
#endif
void CandidateBlocksPlain(const uint8_t* const* rows, int32_t width, const CandidateThresholds& t, uint8_t* out);
void CandidateBlocksSse2(const uint8_t* const* rows, int32_t width, const CandidateThresholds& t, uint8_t* out);
#if defined(ORVANE_NAME_NET_HAVE_AVX2)
void CandidateBlocksAvx2(const uint8_t* const* rows, int32_t width, const CandidateThresholds& t, uint8_t* out);
#endif
