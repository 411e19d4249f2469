// The candidate test with AVX2, 32 pixels (sixteen blocks) per step. The blocks at the row's
// ends, whose neighbourhoods reach past the row, take the plain definition.
#include <immintrin.h>

#include <algorithm>

#include "names/name_net_kernels.h"

namespace {
__m256i Load(const uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }

// 0xFF where a >= b, unsigned.
__m256i AtLeast(__m256i a, __m256i b) { return _mm256_cmpeq_epi8(_mm256_max_epu8(a, b), a); }

struct Thresholds {
    __m256i ymin, cmin, ridge_min;
    int32_t reach;
};

// 0xFF where a pixel of row `r` at x .. x+31 passes CandidatePixel.
__m256i Hits(const uint8_t* const* rows, int32_t r, int32_t x, const Thresholds& t) {
    __m256i column[3];
    for (int o = 0; o < 3; ++o)
        column[o] = _mm256_min_epu8(_mm256_min_epu8(Load(rows[r - 1] + x + o - 1), Load(rows[r] + x + o - 1)),
                                    Load(rows[r + 1] + x + o - 1));
    const __m256i low = _mm256_min_epu8(_mm256_min_epu8(column[0], column[1]), column[2]);
    const __m256i value = Load(rows[r] + x);
    const __m256i rise = _mm256_sub_epi8(value, low);  // value >= low: no wrap
    const __m256i pass = _mm256_and_si256(AtLeast(value, t.ymin), AtLeast(rise, t.cmin));
    if (t.reach == 0) return pass;
    __m256i left = Load(rows[r] + x - 1), right = Load(rows[r] + x + 1);
    __m256i up = Load(rows[r - 1] + x), down = Load(rows[r + 1] + x);
    for (int32_t d = 2; d <= t.reach; ++d) {
        left = _mm256_min_epu8(left, Load(rows[r] + x - d));
        right = _mm256_min_epu8(right, Load(rows[r] + x + d));
        up = _mm256_min_epu8(up, Load(rows[r - d] + x));
        down = _mm256_min_epu8(down, Load(rows[r + d] + x));
    }
    // value - side >= ridge_min exactly when value >= ridge_min and value - ridge_min >= side.
    const __m256i lifted = _mm256_subs_epu8(value, t.ridge_min);
    const __m256i ridge =
        _mm256_or_si256(AtLeast(lifted, _mm256_max_epu8(left, right)), AtLeast(lifted, _mm256_max_epu8(up, down)));
    return _mm256_and_si256(pass, _mm256_and_si256(AtLeast(value, t.ridge_min), ridge));
}
}  // namespace

void CandidateBlocksAvx2(const uint8_t* const* rows, int32_t width, const CandidateThresholds& t, uint8_t* out) {
    const int32_t blocks = width / 2, pad = std::max(t.ridge_reach, 1), top = CandidateRowReach(t);
    const Thresholds v{_mm256_set1_epi8(static_cast<char>(t.ymin)), _mm256_set1_epi8(static_cast<char>(t.cmin)),
                       _mm256_set1_epi8(static_cast<char>(t.ridge_min)), t.ridge_reach};
    const __m256i zero = _mm256_setzero_si256(), one = _mm256_set1_epi16(1);
    int32_t bx = 0;
    for (; bx < std::min(blocks, (pad + 1) / 2); ++bx) out[bx] = CandidateBlock(rows, width, bx, t);
    // Pixels 2bx - pad .. 2bx + 31 + pad lie within the row.
    for (; 2 * bx + 32 + pad <= width; bx += 16) {
        const __m256i hit = _mm256_or_si256(Hits(rows, top, 2 * bx, v), Hits(rows, top + 1, 2 * bx, v));
        const __m256i block = _mm256_andnot_si256(_mm256_cmpeq_epi16(hit, zero), one);
        // The pack works within each 16-byte half: the blocks' bytes are the low 8 of each.
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(block, block), 0x08);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + bx), _mm256_castsi256_si128(packed));
    }
    for (; bx < blocks; ++bx) out[bx] = CandidateBlock(rows, width, bx, t);
}
