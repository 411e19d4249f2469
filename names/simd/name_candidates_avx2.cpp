// The candidate test with AVX2, 32 pixels (sixteen blocks) per step. The blocks at the row's
// ends, whose neighbourhoods reach past the row, take the plain definition.
#include <immintrin.h>

#include "names/name_net_kernels.h"

namespace {
__m256i Load(const uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }

// 0xFF where a pixel of row `r` (1 or 2) at x .. x+31 passes: Y >= ymin, Y - min(3x3) >= cmin.
__m256i Hits(const uint8_t* const* rows, int32_t r, int32_t x, __m256i ymin, __m256i cmin) {
    __m256i column[3];
    for (int o = 0; o < 3; ++o)
        column[o] = _mm256_min_epu8(_mm256_min_epu8(Load(rows[r - 1] + x + o - 1), Load(rows[r] + x + o - 1)),
                                    Load(rows[r + 1] + x + o - 1));
    const __m256i low = _mm256_min_epu8(_mm256_min_epu8(column[0], column[1]), column[2]);
    const __m256i value = Load(rows[r] + x);
    const __m256i rise = _mm256_sub_epi8(value, low);  // value >= low: no wrap
    return _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_max_epu8(value, ymin), value),
                            _mm256_cmpeq_epi8(_mm256_max_epu8(rise, cmin), rise));
}
}  // namespace

void CandidateBlocksAvx2(const uint8_t* const* rows, int32_t width, uint8_t ymin, uint8_t cmin, uint8_t* out) {
    const int32_t blocks = width / 2;
    const __m256i ymin_v = _mm256_set1_epi8(static_cast<char>(ymin));
    const __m256i cmin_v = _mm256_set1_epi8(static_cast<char>(cmin));
    const __m256i zero = _mm256_setzero_si256(), one = _mm256_set1_epi16(1);
    int32_t bx = 0;
    if (blocks > 0) out[bx] = CandidateBlock(rows, width, bx, ymin, cmin), ++bx;
    // Pixels 2bx - 1 .. 2bx + 32 lie within the row.
    for (; 2 * bx + 33 <= width; bx += 16) {
        const __m256i hit =
            _mm256_or_si256(Hits(rows, 1, 2 * bx, ymin_v, cmin_v), Hits(rows, 2, 2 * bx, ymin_v, cmin_v));
        const __m256i block = _mm256_andnot_si256(_mm256_cmpeq_epi16(hit, zero), one);
        // The pack works within each 16-byte half: the blocks' bytes are the low 8 of each.
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(block, block), 0x08);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + bx), _mm256_castsi256_si128(packed));
    }
    for (; bx < blocks; ++bx) out[bx] = CandidateBlock(rows, width, bx, ymin, cmin);
}
