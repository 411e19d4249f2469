// The canonical map with AVX2, in int16 pairs multiplied into exact int32 sums (vpmaddwd):
// sixteen blocks or pixels per step; the rest of a row takes the plain kernels.
#include <immintrin.h>

#include "names/name_net_kernels.h"
#include "names/name_planes.h"

namespace {
__m256i Pair(int32_t a, int32_t b) {
    return _mm256_set1_epi32(static_cast<int32_t>((uint32_t(b) << 16) | uint16_t(a)));
}

// Sixteen bytes as int16s less `offset`, in order.
__m256i Widen(const uint8_t* p, int16_t offset) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    return _mm256_sub_epi16(_mm256_cvtepu8_epi16(bytes), _mm256_set1_epi16(offset));
}

// clamp(base + (sums >> 14), 0, 255) of sixteen int32 sums in order (lo: 0-7, hi: 8-15), as
// sixteen bytes (the sums' shifted values fit int16 for coefficients within int16).
__m128i Narrow(__m256i lo, __m256i hi, int16_t base) {
    // The packs work within each 16-byte half: put the halves back in order after each.
    __m256i v = _mm256_packs_epi32(_mm256_srai_epi32(lo, 14), _mm256_srai_epi32(hi, 14));
    v = _mm256_add_epi16(_mm256_permute4x64_epi64(v, 0xD8), _mm256_set1_epi16(base));
    return _mm256_castsi256_si128(_mm256_permute4x64_epi64(_mm256_packus_epi16(v, v), 0x08));
}
}  // namespace

void MapChromaRowAvx2(const CanonicalMap& map, const uint8_t* cb, const uint8_t* cr, int32_t n, uint8_t* out_cb,
                      uint8_t* out_cr, int32_t* luma_chroma) {
    const auto& q = map.q14;
    const __m256i to_cb = Pair(q[1][1], q[1][2]), to_cr = Pair(q[2][1], q[2][2]), to_y = Pair(q[0][1], q[0][2]);
    const __m256i half = _mm256_set1_epi32(8192);
    const __m256i first = _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3), second = _mm256_setr_epi32(4, 4, 5, 5, 6, 6, 7, 7);
    int32_t bx = 0;
    for (; bx + 16 <= n; bx += 16) {
        // Quarters 0, 2, 1, 3, so that the unpacks within halves give blocks 0-7 and 8-15 in order.
        const __m256i du = _mm256_permute4x64_epi64(Widen(cb + bx, 128), 0xD8);
        const __m256i dv = _mm256_permute4x64_epi64(Widen(cr + bx, 128), 0xD8);
        const __m256i lo = _mm256_unpacklo_epi16(du, dv), hi = _mm256_unpackhi_epi16(du, dv);
        const auto term = [&](__m256i pairs, __m256i to) {
            return _mm256_add_epi32(_mm256_madd_epi16(pairs, to), half);
        };
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out_cb + bx), Narrow(term(lo, to_cb), term(hi, to_cb), 128));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out_cr + bx), Narrow(term(lo, to_cr), term(hi, to_cr), 128));
        const __m256i ylo = term(lo, to_y), yhi = term(hi, to_y);
        int32_t* l = luma_chroma + 2 * bx;
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(l), _mm256_permutevar8x32_epi32(ylo, first));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(l + 8), _mm256_permutevar8x32_epi32(ylo, second));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(l + 16), _mm256_permutevar8x32_epi32(yhi, first));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(l + 24), _mm256_permutevar8x32_epi32(yhi, second));
    }
    MapChromaRowPlain(map, cb + bx, cr + bx, n - bx, out_cb + bx, out_cr + bx, luma_chroma + 2 * bx);
}

void MapLumaRowAvx2(const CanonicalMap& map, const uint8_t* y, int32_t n, const int32_t* luma_chroma, uint8_t* out) {
    const __m256i scale = Pair(map.q14[0][0], 0);
    const __m256i offset = _mm256_set1_epi32(map.luma_offset);
    int32_t x = 0;
    for (; x + 16 <= n; x += 16) {
        // Each luma as an int32: pmaddwd with (q00, 0) takes its low int16 (the luma less the offset,
        // -16..255) times q00, exactly.
        const auto sums = [&](int32_t at) {
            const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(y + at));
            const __m256i luma = _mm256_sub_epi32(_mm256_cvtepu8_epi32(bytes), offset);
            return _mm256_add_epi32(_mm256_madd_epi16(luma, scale),
                                    _mm256_loadu_si256(reinterpret_cast<const __m256i*>(luma_chroma + at)));
        };
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), Narrow(sums(x), sums(x + 8), 16));
    }
    MapLumaRowPlain(map, y + x, n - x, luma_chroma + x, out + x);
}
