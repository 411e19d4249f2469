// The row kernels of the learned name detector's layers: a table of function pointers filled
// with the plain kernels, and fast sets the processor may run beside them.
//
// Every fast kernel gives exactly the plain kernel's result for any input: the arithmetic is
// integer (int16 weights and activations, int32 sums that cannot overflow by the weights'
// bound), so a different order of the additions changes nothing.
#pragma once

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

    // The candidate test on one row of blocks: rows[0..3] are the luma rows 2by - 1 .. 2by + 2 of
    // the canonical planes (the edge rows repeated above and below the planes), `width` luma
    // samples each (even); out[bx] = CandidateBlock(rows, width, bx, ymin, cmin) for
    // bx = 0..width/2-1.
    void (*candidate_blocks)(const uint8_t* const* rows, int32_t width, uint8_t ymin, uint8_t cmin, uint8_t* out);
};

// The candidate test of block bx as the contract words it: one of its four pixels p (rows[1]
// and rows[2], columns 2bx and 2bx+1) has Y[p] >= ymin and Y[p] - min(3x3 around p) >= cmin, the
// columns clamped at 0 and width - 1. The fast kernels' edges use it.
inline uint8_t CandidateBlock(const uint8_t* const* rows, int32_t width, int32_t bx, uint8_t ymin, uint8_t cmin) {
    for (int32_t r = 1; r <= 2; ++r) {
        for (int32_t x = 2 * bx; x <= 2 * bx + 1; ++x) {
            const int32_t value = rows[r][x];
            if (value < ymin) continue;
            int32_t low = value;
            for (int32_t dy = -1; dy <= 1; ++dy)
                for (int32_t dx = -1; dx <= 1; ++dx) {
                    const int32_t c = x + dx < 0 ? 0 : x + dx >= width ? width - 1 : x + dx;
                    low = rows[r + dy][c] < low ? rows[r + dy][c] : low;
                }
            if (value - low >= cmin) return 1;
        }
    }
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
void CandidateBlocksPlain(const uint8_t* const* rows, int32_t width, uint8_t ymin, uint8_t cmin, uint8_t* out);
void CandidateBlocksSse2(const uint8_t* const* rows, int32_t width, uint8_t ymin, uint8_t cmin, uint8_t* out);
#if defined(ORVANE_NAME_NET_HAVE_AVX2)
void CandidateBlocksAvx2(const uint8_t* const* rows, int32_t width, uint8_t ymin, uint8_t cmin, uint8_t* out);
#endif
