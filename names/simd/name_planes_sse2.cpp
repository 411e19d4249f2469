// The canonical map with SSE2, in int16 pairs multiplied into exact int32 sums (pmaddwd); in the
// page, SIMD128 through the compiler's SSE2 headers. Eight blocks or pixels per step; the rest of
// a row takes the plain kernels.
#include <emmintrin.h>

#include "names/name_net_kernels.h"
#include "names/name_planes.h"

namespace {
__m128i Pair(int32_t a, int32_t b) { return _mm_set1_epi32(static_cast<int32_t>((uint32_t(b) << 16) | uint16_t(a))); }

// Eight bytes as int16s less `offset`.
__m128i Widen(const uint8_t* p, int16_t offset) {
    const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    return _mm_sub_epi16(_mm_unpacklo_epi8(bytes, _mm_setzero_si128()), _mm_set1_epi16(offset));
}

// clamp(base + (sums >> 14), 0, 255) of eight int32 sums, as eight bytes (the sums' shifted values
// fit int16 for coefficients within int16).
__m128i Narrow(__m128i lo, __m128i hi, int16_t base) {
    const __m128i v =
        _mm_add_epi16(_mm_packs_epi32(_mm_srai_epi32(lo, 14), _mm_srai_epi32(hi, 14)), _mm_set1_epi16(base));
    return _mm_packus_epi16(v, v);
}
}  // namespace

void MapChromaRowSse2(const CanonicalMap& map, const uint8_t* cb, const uint8_t* cr, int32_t n, uint8_t* out_cb,
                      uint8_t* out_cr, int32_t* luma_chroma) {
    const auto& q = map.q14;
    const __m128i to_cb = Pair(q[1][1], q[1][2]), to_cr = Pair(q[2][1], q[2][2]), to_y = Pair(q[0][1], q[0][2]);
    const __m128i half = _mm_set1_epi32(8192);
    int32_t bx = 0;
    for (; bx + 8 <= n; bx += 8) {
        const __m128i du = Widen(cb + bx, 128), dv = Widen(cr + bx, 128);
        const __m128i lo = _mm_unpacklo_epi16(du, dv), hi = _mm_unpackhi_epi16(du, dv);  // blocks 0-3, 4-7
        const auto term = [&](__m128i pairs, __m128i to) { return _mm_add_epi32(_mm_madd_epi16(pairs, to), half); };
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out_cb + bx), Narrow(term(lo, to_cb), term(hi, to_cb), 128));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out_cr + bx), Narrow(term(lo, to_cr), term(hi, to_cr), 128));
        const __m128i ylo = term(lo, to_y), yhi = term(hi, to_y);
        int32_t* l = luma_chroma + 2 * bx;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(l), _mm_unpacklo_epi32(ylo, ylo));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(l + 4), _mm_unpackhi_epi32(ylo, ylo));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(l + 8), _mm_unpacklo_epi32(yhi, yhi));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(l + 12), _mm_unpackhi_epi32(yhi, yhi));
    }
    MapChromaRowPlain(map, cb + bx, cr + bx, n - bx, out_cb + bx, out_cr + bx, luma_chroma + 2 * bx);
}

void MapLumaRowSse2(const CanonicalMap& map, const uint8_t* y, int32_t n, const int32_t* luma_chroma, uint8_t* out) {
    const __m128i scale = Pair(map.q14[0][0], 0), zero = _mm_setzero_si128();
    const int16_t offset = static_cast<int16_t>(map.luma_offset);
    int32_t x = 0;
    for (; x + 8 <= n; x += 8) {
        const __m128i luma = Widen(y + x, offset);
        // Each int16 beside a zero: pmaddwd with (q00, 0) is q00 times the luma, exactly.
        const __m128i lo = _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(luma, zero), scale),
                                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(luma_chroma + x)));
        const __m128i hi = _mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(luma, zero), scale),
                                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(luma_chroma + x + 4)));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + x), Narrow(lo, hi, 16));
    }
    MapLumaRowPlain(map, y + x, n - x, luma_chroma + x, out + x);
}
