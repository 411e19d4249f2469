#include "cli/contrast_edges.h"

#include <cstdlib>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

void PlainSpan(const uint8_t* row, const uint8_t* below, int32_t x0, int32_t width, uint8_t threshold,
               std::vector<uint32_t>& edges) {
    for (int32_t x = x0; x < width; ++x) {
        if (x + 1 < width && std::abs(row[x] - row[x + 1]) >= threshold) edges.push_back(static_cast<uint32_t>(x) << 1);
        if (below && std::abs(row[x] - below[x]) >= threshold) edges.push_back(static_cast<uint32_t>(x) << 1 | kEdgeBelow);
    }
}

}  // namespace

void ContrastRowPlain(const uint8_t* row, const uint8_t* below, int32_t width, uint8_t threshold,
                      std::vector<uint32_t>& edges) {
    PlainSpan(row, below, 0, width, threshold, edges);
}

#if defined(__SSE2__)
void ContrastRowSse2(const uint8_t* row, const uint8_t* below, int32_t width, uint8_t threshold,
                     std::vector<uint32_t>& edges) {
    const __m128i t = _mm_set1_epi8(static_cast<char>(threshold));
    int32_t x = 0;
    // Each chunk reads 17 samples of the row: it stops one short of the row's end.
    for (; x + 17 <= width; x += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
        const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x + 1));
        const __m128i dr = _mm_or_si128(_mm_subs_epu8(a, r), _mm_subs_epu8(r, a));
        // d >= t exactly when max(d, t) == d.
        uint32_t right = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(dr, t), dr)));
        uint32_t down = 0;
        if (below) {
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(below + x));
            const __m128i db = _mm_or_si128(_mm_subs_epu8(a, b), _mm_subs_epu8(b, a));
            down = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(db, t), db)));
        }
        uint32_t any = right | down;
        while (any) {
            const int i = __builtin_ctz(any);
            any &= any - 1;
            const uint32_t at = static_cast<uint32_t>(x + i) << 1;
            if (right >> i & 1) edges.push_back(at);
            if (down >> i & 1) edges.push_back(at | kEdgeBelow);
        }
    }
    PlainSpan(row, below, x, width, threshold, edges);
}
#endif

ContrastRowFn BestContrastRow() {
#if defined(__SSE2__)
    return ContrastRowSse2;
#else
    return ContrastRowPlain;
#endif
}
