#include "cli/contrast_edges.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// +1 when b exceeds a by the threshold, -1 when a exceeds b by it, else 0.
int Step(int a, int b, int threshold) { return b - a >= threshold ? 1 : a - b >= threshold ? -1 : 0; }

// The edge from (x, r) to (x + 1, r) in `rows` (a null row has no edges).
int RightStep(const uint8_t* r, int32_t x, int32_t width, int threshold) {
    return (r && x >= 0 && x + 1 < width) ? Step(r[x], r[x + 1], threshold) : 0;
}
int DownStep(const uint8_t* r, const uint8_t* next, int32_t x, int32_t width, int threshold) {
    return (r && next && x >= 0 && x < width) ? Step(r[x], next[x], threshold) : 0;
}

// Columns x0 to x1 - 1 of a row `width` samples wide.
void PlainSpan(const uint8_t* above, const uint8_t* row, const uint8_t* below, int32_t x0, int32_t x1, int32_t width,
               int threshold, std::vector<uint32_t>& edges) {
    for (int32_t x = x0; x < x1; ++x) {
        const int right = RightStep(row, x, width, threshold);
        if (right != 0 && (RightStep(above, x, width, threshold) == right || RightStep(below, x, width, threshold) == right))
            edges.push_back(static_cast<uint32_t>(x) << 1);
        const int down = DownStep(row, below, x, width, threshold);
        if (down != 0 && (DownStep(row, below, x - 1, width, threshold) == down ||
                          DownStep(row, below, x + 1, width, threshold) == down))
            edges.push_back(static_cast<uint32_t>(x) << 1 | kEdgeBelow);
    }
}

}  // namespace

void ContrastRowPlain(const uint8_t* above, const uint8_t* row, const uint8_t* below,
                      int32_t width, uint8_t threshold, std::vector<uint32_t>& edges) {
    PlainSpan(above, row, below, 0, width, width, std::max<uint8_t>(threshold, 1), edges);
}

#if defined(__SSE2__)
namespace {

struct Steps {
    __m128i up, down;  // 0xFF where the step rises, or falls, by the threshold
};

// Steps from a to b, lane by lane.
inline Steps StepsOf(__m128i a, __m128i b, __m128i t) {
    const __m128i rise = _mm_subs_epu8(b, a), fall = _mm_subs_epu8(a, b);
    // d >= t exactly when max(d, t) == d (t is at least 1, so no lane both rises and falls).
    return Steps{_mm_cmpeq_epi8(_mm_max_epu8(rise, t), rise), _mm_cmpeq_epi8(_mm_max_epu8(fall, t), fall)};
}

inline __m128i Load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

}  // namespace

void ContrastRowSse2(const uint8_t* above, const uint8_t* row, const uint8_t* below,
                     int32_t width, uint8_t threshold, std::vector<uint32_t>& edges) {
    threshold = std::max<uint8_t>(threshold, 1);
    const __m128i t = _mm_set1_epi8(static_cast<char>(threshold));
    const __m128i none = _mm_setzero_si128();
    // Chunks from x = 1 read samples x - 1 to x + 16: they stop one short of the row's end.
    int32_t x = 1;
    PlainSpan(above, row, below, 0, std::min<int32_t>(1, width), width, threshold, edges);
    if (width < 1) return;
    for (; x + 17 <= width; x += 16) {
        const __m128i a = Load(row + x), r = Load(row + x + 1);
        const Steps right = StepsOf(a, r, t);
        Steps right_above{none, none}, right_below{none, none};
        if (above) right_above = StepsOf(Load(above + x), Load(above + x + 1), t);
        if (below) right_below = StepsOf(Load(below + x), Load(below + x + 1), t);
        const __m128i right_edges =
            _mm_or_si128(_mm_and_si128(right.up, _mm_or_si128(right_above.up, right_below.up)),
                         _mm_and_si128(right.down, _mm_or_si128(right_above.down, right_below.down)));
        __m128i down_edges = none;
        if (below) {
            const Steps down = StepsOf(a, Load(below + x), t);
            const Steps left = StepsOf(Load(row + x - 1), Load(below + x - 1), t);
            const Steps next = StepsOf(r, Load(below + x + 1), t);
            down_edges = _mm_or_si128(_mm_and_si128(down.up, _mm_or_si128(left.up, next.up)),
                                      _mm_and_si128(down.down, _mm_or_si128(left.down, next.down)));
        }
        const auto right_bits = static_cast<uint32_t>(_mm_movemask_epi8(right_edges));
        const auto down_bits = static_cast<uint32_t>(_mm_movemask_epi8(down_edges));
        uint32_t any = right_bits | down_bits;
        while (any) {
            const int i = __builtin_ctz(any);
            any &= any - 1;
            const uint32_t at = static_cast<uint32_t>(x + i) << 1;
            if (right_bits >> i & 1) edges.push_back(at);
            if (down_bits >> i & 1) edges.push_back(at | kEdgeBelow);
        }
    }
    PlainSpan(above, row, below, x, width, width, threshold, edges);
}
#endif

ContrastRowFn BestContrastRow() {
#if defined(__SSE2__)
    return ContrastRowSse2;
#else
    return ContrastRowPlain;
#endif
}
