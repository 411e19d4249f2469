#include "cli/contrast_edges.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// +1 when b exceeds a by the threshold, -1 when a exceeds b by it, else 0.
int Step(int a, int b, int threshold) { return b - a >= threshold ? 1 : a - b >= threshold ? -1 : 0; }

// The step from (x, r) to (x + 1, r), and from (x, r) to (x, r + 1); 0 outside the frame.
int RightStep(const uint8_t* r, int32_t x, int32_t width, int threshold) {
    return (r && x >= 0 && x + 1 < width) ? Step(r[x], r[x + 1], threshold) : 0;
}
int DownStep(const uint8_t* r, const uint8_t* next, int32_t x, int32_t width, int threshold) {
    return (r && next && x >= 0 && x < width) ? Step(r[x], next[x], threshold) : 0;
}

// Whether a step s goes on along itself: s1 and s2 the steps one and two places before it,
// t1 and t2 one and two places after it.
bool GoesOn(int s, int s1, int s2, int t1, int t2) {
    return s != 0 && ((s1 == s && (s2 == s || t1 == s)) || (t1 == s && t2 == s));
}

// Columns x0 to x1 - 1 of a row `width` samples wide.
void PlainSpan(const RowsAround& a, int32_t x0, int32_t x1, int32_t width, int threshold, std::vector<uint32_t>& edges) {
    const uint8_t* row = a.rows[2];
    const uint8_t* below = a.rows[3];
    for (int32_t x = x0; x < x1; ++x) {
        if (GoesOn(RightStep(row, x, width, threshold), RightStep(a.rows[1], x, width, threshold),
                   RightStep(a.rows[0], x, width, threshold), RightStep(a.rows[3], x, width, threshold),
                   RightStep(a.rows[4], x, width, threshold)))
            edges.push_back(static_cast<uint32_t>(x) << 1);
        if (GoesOn(DownStep(row, below, x, width, threshold), DownStep(row, below, x - 1, width, threshold),
                   DownStep(row, below, x - 2, width, threshold), DownStep(row, below, x + 1, width, threshold),
                   DownStep(row, below, x + 2, width, threshold)))
            edges.push_back(static_cast<uint32_t>(x) << 1 | kEdgeBelow);
    }
}

}  // namespace

void ContrastRowPlain(const RowsAround& around, int32_t width, uint8_t threshold, std::vector<uint32_t>& edges) {
    PlainSpan(around, 0, width, width, std::max<uint8_t>(threshold, 1), edges);
}

#if defined(__SSE2__)
namespace {

struct Steps {
    __m128i up, down;  // 0xFF where the step rises, or falls, by the threshold
};

inline __m128i Load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// Steps from a to b, lane by lane; d >= t exactly when max(d, t) == d (t is at least 1, so no
// lane both rises and falls).
inline Steps StepsOf(__m128i a, __m128i b, __m128i t) {
    const __m128i rise = _mm_subs_epu8(b, a), fall = _mm_subs_epu8(a, b);
    return Steps{_mm_cmpeq_epi8(_mm_max_epu8(rise, t), rise), _mm_cmpeq_epi8(_mm_max_epu8(fall, t), fall)};
}

// Right steps of a row at x .. x + 15; none for a row outside the frame.
inline Steps RightSteps(const uint8_t* r, int32_t x, __m128i t) {
    if (!r) return Steps{_mm_setzero_si128(), _mm_setzero_si128()};
    return StepsOf(Load(r + x), Load(r + x + 1), t);
}

inline __m128i GoesOnLanes(__m128i s, __m128i s1, __m128i s2, __m128i t1, __m128i t2) {
    return _mm_and_si128(s, _mm_or_si128(_mm_and_si128(s1, _mm_or_si128(s2, t1)), _mm_and_si128(t1, t2)));
}

}  // namespace

void ContrastRowSse2(const RowsAround& a, int32_t width, uint8_t threshold, std::vector<uint32_t>& edges) {
    threshold = std::max<uint8_t>(threshold, 1);
    const __m128i t = _mm_set1_epi8(static_cast<char>(threshold));
    const __m128i none = _mm_setzero_si128();
    const uint8_t* row = a.rows[2];
    const uint8_t* below = a.rows[3];
    // Chunks from x = 2 read samples x - 2 to x + 17: they stop two short of the row's end.
    const int32_t head = std::min<int32_t>(2, width);
    PlainSpan(a, 0, head, width, threshold, edges);
    int32_t x = head;
    for (; x >= 2 && x + 18 <= width; x += 16) {
        const Steps s = RightSteps(row, x, t), s1 = RightSteps(a.rows[1], x, t), s2 = RightSteps(a.rows[0], x, t);
        const Steps t1 = RightSteps(below, x, t), t2 = RightSteps(a.rows[4], x, t);
        const __m128i right = _mm_or_si128(GoesOnLanes(s.up, s1.up, s2.up, t1.up, t2.up),
                                           GoesOnLanes(s.down, s1.down, s2.down, t1.down, t2.down));
        __m128i down = none;
        if (below) {
            const Steps d = StepsOf(Load(row + x), Load(below + x), t);
            const Steps l1 = StepsOf(Load(row + x - 1), Load(below + x - 1), t);
            const Steps l2 = StepsOf(Load(row + x - 2), Load(below + x - 2), t);
            const Steps r1 = StepsOf(Load(row + x + 1), Load(below + x + 1), t);
            const Steps r2 = StepsOf(Load(row + x + 2), Load(below + x + 2), t);
            down = _mm_or_si128(GoesOnLanes(d.up, l1.up, l2.up, r1.up, r2.up),
                                GoesOnLanes(d.down, l1.down, l2.down, r1.down, r2.down));
        }
        const auto right_bits = static_cast<uint32_t>(_mm_movemask_epi8(right));
        const auto down_bits = static_cast<uint32_t>(_mm_movemask_epi8(down));
        uint32_t any = right_bits | down_bits;
        while (any) {
            const int i = __builtin_ctz(any);
            any &= any - 1;
            const uint32_t at = static_cast<uint32_t>(x + i) << 1;
            if (right_bits >> i & 1) edges.push_back(at);
            if (down_bits >> i & 1) edges.push_back(at | kEdgeBelow);
        }
    }
    PlainSpan(a, x, width, width, threshold, edges);
}
#endif

ContrastRowFn BestContrastRow() {
#if defined(__SSE2__)
    return ContrastRowSse2;
#else
    return ContrastRowPlain;
#endif
}
