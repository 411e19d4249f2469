// The candidate test with SSE2, sixteen pixels (eight blocks) per step; in the page, SIMD128
// through the compiler's SSE2 headers. The blocks at the row's ends, whose neighbourhoods reach
// past the row, take the plain definition.
#include <emmintrin.h>

#include <algorithm>

#include "names/name_net_kernels.h"

namespace {
__m128i Load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// 0xFF where a >= b, unsigned.
__m128i AtLeast(__m128i a, __m128i b) { return _mm_cmpeq_epi8(_mm_max_epu8(a, b), a); }

struct Thresholds {
    __m128i ymin, cmin, ridge_min;
    int32_t reach;
};

// 0xFF where a pixel of row `r` at x .. x+15 passes CandidatePixel.
__m128i Hits(const uint8_t* const* rows, int32_t r, int32_t x, const Thresholds& t) {
    __m128i column[3];
    for (int o = 0; o < 3; ++o)
        column[o] = _mm_min_epu8(_mm_min_epu8(Load(rows[r - 1] + x + o - 1), Load(rows[r] + x + o - 1)),
                                 Load(rows[r + 1] + x + o - 1));
    const __m128i low = _mm_min_epu8(_mm_min_epu8(column[0], column[1]), column[2]);
    const __m128i value = Load(rows[r] + x);
    const __m128i rise = _mm_sub_epi8(value, low);  // value >= low: no wrap
    const __m128i pass = _mm_and_si128(AtLeast(value, t.ymin), AtLeast(rise, t.cmin));
    if (t.reach == 0) return pass;
    __m128i left = Load(rows[r] + x - 1), right = Load(rows[r] + x + 1);
    __m128i up = Load(rows[r - 1] + x), down = Load(rows[r + 1] + x);
    for (int32_t d = 2; d <= t.reach; ++d) {
        left = _mm_min_epu8(left, Load(rows[r] + x - d));
        right = _mm_min_epu8(right, Load(rows[r] + x + d));
        up = _mm_min_epu8(up, Load(rows[r - d] + x));
        down = _mm_min_epu8(down, Load(rows[r + d] + x));
    }
    // value - side >= ridge_min exactly when value >= ridge_min and value - ridge_min >= side.
    const __m128i lifted = _mm_subs_epu8(value, t.ridge_min);
    const __m128i ridge =
        _mm_or_si128(AtLeast(lifted, _mm_max_epu8(left, right)), AtLeast(lifted, _mm_max_epu8(up, down)));
    return _mm_and_si128(pass, _mm_and_si128(AtLeast(value, t.ridge_min), ridge));
}
}  // namespace

void CandidateBlocksSse2(const uint8_t* const* rows, int32_t width, const CandidateThresholds& t, uint8_t* out) {
    const int32_t blocks = width / 2, pad = std::max(t.ridge_reach, 1), top = CandidateRowReach(t);
    const Thresholds v{_mm_set1_epi8(static_cast<char>(t.ymin)), _mm_set1_epi8(static_cast<char>(t.cmin)),
                       _mm_set1_epi8(static_cast<char>(t.ridge_min)), t.ridge_reach};
    const __m128i zero = _mm_setzero_si128(), one = _mm_set1_epi16(1);
    int32_t bx = 0;
    for (; bx < std::min(blocks, (pad + 1) / 2); ++bx) out[bx] = CandidateBlock(rows, width, bx, t);
    // Pixels 2bx - pad .. 2bx + 15 + pad lie within the row.
    for (; 2 * bx + 16 + pad <= width; bx += 8) {
        const __m128i hit = _mm_or_si128(Hits(rows, top, 2 * bx, v), Hits(rows, top + 1, 2 * bx, v));
        const __m128i block = _mm_andnot_si128(_mm_cmpeq_epi16(hit, zero), one);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + bx), _mm_packus_epi16(block, block));
    }
    for (; bx < blocks; ++bx) out[bx] = CandidateBlock(rows, width, bx, t);
}
