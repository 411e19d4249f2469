// The layers' row kernels with SSE2: four output channels per register, int16 channel pairs
// multiplied and added in one step (pmaddwd) into int32 sums. The page compiles this file to
// WebAssembly SIMD128 through the compiler's SSE2 headers (pmaddwd is i32x4.dot_i16x8_s there).
#include <emmintrin.h>

#include <algorithm>
#include <cstring>

#include "names/name_net_kernels.h"

namespace {
__m128i BroadcastPair(const int16_t* p) {
    int32_t v;
    std::memcpy(&v, p, sizeof v);
    return _mm_set1_epi32(v);
}

// The sums of output groups g0..g0+G-1 (R = 2G registers of four) at columns i..i+P-1.
template <int G, int P>
void Sums(const PackedLayer& layer, const int16_t* const* in, int32_t i, int32_t g0, __m128i (&acc)[P][2 * G]) {
    constexpr int R = 2 * G;
    const int32_t pairs = layer.cin / 2;
    const ptrdiff_t pair_step = ptrdiff_t{layer.groups} * 16;
    for (int r = 0; r < R; ++r) {
        const __m128i bias = _mm_loadu_si128(reinterpret_cast<const __m128i*>(layer.group_bias + g0 * 8 + r * 4));
        for (int p = 0; p < P; ++p) acc[p][r] = bias;
    }
    for (int32_t ky = 0; ky < layer.k; ++ky) {
        for (int32_t kx = 0; kx < layer.k; ++kx) {
            const int16_t* w = layer.pairs + (ptrdiff_t{ky * layer.k + kx} * pairs * layer.groups + g0) * 16;
            const int16_t* a = in[ky] + ptrdiff_t{i + kx} * layer.cin;
            for (int32_t pr = 0; pr < pairs; ++pr, w += pair_step, a += 2) {
                __m128i wv[R];
                for (int r = 0; r < R; ++r) wv[r] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w + r * 8));
                for (int p = 0; p < P; ++p) {
                    const __m128i av = BroadcastPair(a + p * layer.cin);
                    for (int r = 0; r < R; ++r) acc[p][r] = _mm_add_epi32(acc[p][r], _mm_madd_epi16(av, wv[r]));
                }
            }
        }
    }
}

// clamp(acc >> shift, 0, 255) as int16: the signed saturation of the pack changes nothing the
// clamp does not.
template <int G, int P>
void HiddenColumns(const PackedLayer& layer, const int16_t* const* in, int32_t i, int32_t g0, int16_t* out) {
    const __m128i shift = _mm_cvtsi32_si128(layer.shift);
    const __m128i zero = _mm_setzero_si128(), top = _mm_set1_epi16(255);
    __m128i acc[P][2 * G];
    Sums<G, P>(layer, in, i, g0, acc);
    for (int p = 0; p < P; ++p) {
        int16_t* o = out + ptrdiff_t{i + p} * layer.cout + g0 * 8;
        for (int g = 0; g < G; ++g) {
            __m128i v = _mm_packs_epi32(_mm_sra_epi32(acc[p][2 * g], shift), _mm_sra_epi32(acc[p][2 * g + 1], shift));
            v = _mm_min_epi16(_mm_max_epi16(v, zero), top);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o + g * 8), v);
        }
    }
}

// Two groups (16 outputs) over two columns, or one over four: eight sums in registers either way.
template <int G>
void HiddenGroups(const PackedLayer& layer, const int16_t* const* in, int32_t n, int32_t g0, int16_t* out) {
    constexpr int P = 4 / G;
    int32_t i = 0;
    for (; i + P <= n; i += P) HiddenColumns<G, P>(layer, in, i, g0, out);
    for (; i < n; ++i) HiddenColumns<G, 1>(layer, in, i, g0, out);
}

void HiddenRowSse2(const PackedLayer& layer, const int16_t* const* in, int32_t n, int16_t* out) {
    int32_t g0 = 0;
    for (; g0 + 2 <= layer.groups; g0 += 2) HiddenGroups<2>(layer, in, n, g0, out);
    if (g0 < layer.groups) HiddenGroups<1>(layer, in, n, g0, out);
}

template <int P>
void LogitColumns(const PackedLayer& layer, const int16_t* const* in, int32_t i, int32_t g, int32_t* out) {
    __m128i acc[P][2];
    Sums<1, P>(layer, in, i, g, acc);
    const int32_t count = std::min(8, layer.cout - 8 * g);
    for (int p = 0; p < P; ++p) {
        alignas(16) int32_t sums[8];
        _mm_store_si128(reinterpret_cast<__m128i*>(sums), acc[p][0]);
        _mm_store_si128(reinterpret_cast<__m128i*>(sums + 4), acc[p][1]);
        std::memcpy(out + ptrdiff_t{i + p} * layer.cout + g * 8, sums, sizeof(int32_t) * size_t(count));
    }
}

void LogitsRowSse2(const PackedLayer& layer, const int16_t* const* in, int32_t n, int32_t* out) {
    for (int32_t g = 0; g < layer.groups; ++g) {
        int32_t i = 0;
        for (; i + 4 <= n; i += 4) LogitColumns<4>(layer, in, i, g, out);
        for (; i < n; ++i) LogitColumns<1>(layer, in, i, g, out);
    }
}

constexpr NameKernels kSse2{"sse2",        MapChromaRowSse2, MapLumaRowSse2,
                            HiddenRowSse2, LogitsRowSse2,    CandidateBlocksSse2};
}  // namespace

const NameKernels& Sse2NameKernels() { return kSse2; }
