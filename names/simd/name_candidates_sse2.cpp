// The candidate test with SSE2, sixteen pixels (eight blocks) per step; in the page, SIMD128
// through the compiler's SSE2 headers. The blocks at the row's ends, whose neighbourhoods reach
// past the row, take the plain definition.
#include <emmintrin.h>

#include "names/name_net_kernels.h"

namespace {
__m128i Load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// 0xFF where a pixel of row `r` (1 or 2) at x .. x+15 passes: Y >= ymin, Y - min(3x3) >= cmin.
__m128i Hits(const uint8_t* const* rows, int32_t r, int32_t x, __m128i ymin, __m128i cmin) {
    __m128i column[3];
    for (int o = 0; o < 3; ++o)
        column[o] = _mm_min_epu8(_mm_min_epu8(Load(rows[r - 1] + x + o - 1), Load(rows[r] + x + o - 1)),
                                 Load(rows[r + 1] + x + o - 1));
    const __m128i low = _mm_min_epu8(_mm_min_epu8(column[0], column[1]), column[2]);
    const __m128i value = Load(rows[r] + x);
    const __m128i rise = _mm_sub_epi8(value, low);  // value >= low: no wrap
    return _mm_and_si128(_mm_cmpeq_epi8(_mm_max_epu8(value, ymin), value),
                         _mm_cmpeq_epi8(_mm_max_epu8(rise, cmin), rise));
}
}  // namespace

void CandidateBlocksSse2(const uint8_t* const* rows, int32_t width, uint8_t ymin, uint8_t cmin, uint8_t* out) {
    const int32_t blocks = width / 2;
    const __m128i ymin_v = _mm_set1_epi8(static_cast<char>(ymin)), cmin_v = _mm_set1_epi8(static_cast<char>(cmin));
    const __m128i zero = _mm_setzero_si128(), one = _mm_set1_epi16(1);
    int32_t bx = 0;
    if (blocks > 0) out[bx] = CandidateBlock(rows, width, bx, ymin, cmin), ++bx;
    // Pixels 2bx - 1 .. 2bx + 16 lie within the row.
    for (; 2 * bx + 17 <= width; bx += 8) {
        const __m128i hit = _mm_or_si128(Hits(rows, 1, 2 * bx, ymin_v, cmin_v), Hits(rows, 2, 2 * bx, ymin_v, cmin_v));
        const __m128i block = _mm_andnot_si128(_mm_cmpeq_epi16(hit, zero), one);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + bx), _mm_packus_epi16(block, block));
    }
    for (; bx < blocks; ++bx) out[bx] = CandidateBlock(rows, width, bx, ymin, cmin);
}
