#include "names/contrast_edges.h"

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
void PlainSpan(const RowsAround& a, int32_t x0, int32_t x1, int32_t width, int threshold,
               std::vector<uint32_t>& edges) {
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

// The edges of columns x .. x + 15, in the order the plain scan lists them: for each column its
// edge to the right, then its edge below.
inline void PushEdges(int32_t x, __m128i right, __m128i below, std::vector<uint32_t>& edges) {
    const auto right_bits = static_cast<uint32_t>(_mm_movemask_epi8(right));
    const auto down_bits = static_cast<uint32_t>(_mm_movemask_epi8(below));
    uint32_t any = right_bits | down_bits;
    while (any) {
        const int i = __builtin_ctz(any);
        any &= any - 1;
        const uint32_t at = static_cast<uint32_t>(x + i) << 1;
        if (right_bits >> i & 1) edges.push_back(at);
        if (down_bits >> i & 1) edges.push_back(at | kEdgeBelow);
    }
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
        PushEdges(x, right, down, edges);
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

namespace {

// The step codes of one row's samples to `next` (the right neighbours when next is row + 1).
void StepCodes(const uint8_t* row, const uint8_t* next, int32_t count, uint8_t threshold, uint8_t* out) {
    int32_t x = 0;
#if defined(__SSE2__)
    const __m128i t = _mm_set1_epi8(static_cast<char>(threshold));
    const __m128i up_code = _mm_set1_epi8(1), down_code = _mm_set1_epi8(2);
    for (; x + 16 <= count; x += 16) {
        const Steps s = StepsOf(Load(row + x), Load(next + x), t);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x),
                         _mm_or_si128(_mm_and_si128(s.up, up_code), _mm_and_si128(s.down, down_code)));
    }
#endif
    for (; x < count; ++x)
        out[x] = static_cast<uint8_t>(Step(row[x], next[x], threshold) == 1    ? 1
                                      : Step(row[x], next[x], threshold) == -1 ? 2
                                                                               : 0);
}

}  // namespace

void ContrastScan::Start(const uint8_t* plane, ptrdiff_t stride, int32_t width, int32_t height, uint8_t threshold) {
    plane_ = plane;
    stride_ = stride;
    width_ = std::max<int32_t>(width, 0);
    height_ = std::max<int32_t>(height, 0);
    threshold_ = std::max<uint8_t>(threshold, 1);
    row_size_ = static_cast<size_t>(width_) + kPad + kTail;
    right_.assign(5 * row_size_, 0);
    down_.assign(row_size_, 0);
    zeros_.assign(row_size_, 0);
    filled_ = 0;
}

void ContrastScan::FillRight(int32_t y) {
    uint8_t* out = RightSteps(y);
    const uint8_t* row = plane_ + y * stride_;
    if (width_ > 1) StepCodes(row, row + 1, width_ - 1, threshold_, out);
    if (width_ > 0) out[width_ - 1] = 0;  // the last sample has no right neighbour
}

void ContrastScan::Row(int32_t y, std::vector<uint32_t>& edges) {
    // Right steps of rows up to y + 2, each once.
    for (; filled_ <= std::min(y + 2, height_ - 1); ++filled_) FillRight(filled_);
    auto right_of = [&](int32_t r) -> const uint8_t* {
        return (r < 0 || r >= height_) ? zeros_.data() + kPad : RightSteps(r);
    };
    const uint8_t* r0 = right_of(y - 2);
    const uint8_t* r1 = right_of(y - 1);
    const uint8_t* r2 = right_of(y);
    const uint8_t* r3 = right_of(y + 1);
    const uint8_t* r4 = right_of(y + 2);
    uint8_t* down = down_.data() + kPad;
    if (y + 1 < height_) StepCodes(plane_ + y * stride_, plane_ + (y + 1) * stride_, width_, threshold_, down);
    else std::fill(down, down + width_, uint8_t{0});
    // Whether step s goes on along itself (as GoesOn, lane by lane, on step codes).
    auto goes_on = [](uint8_t s, uint8_t s1, uint8_t s2, uint8_t t1, uint8_t t2) {
        return s != 0 && ((s1 == s && (s2 == s || t1 == s)) || (t1 == s && t2 == s));
    };
    int32_t x = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    auto lanes = [&](__m128i s, __m128i s1, __m128i s2, __m128i t1, __m128i t2) {
        const __m128i e1 = _mm_cmpeq_epi8(s1, s), e2 = _mm_cmpeq_epi8(s2, s);
        const __m128i f1 = _mm_cmpeq_epi8(t1, s), f2 = _mm_cmpeq_epi8(t2, s);
        const __m128i on = _mm_or_si128(_mm_and_si128(e1, _mm_or_si128(e2, f1)), _mm_and_si128(f1, f2));
        return _mm_andnot_si128(_mm_cmpeq_epi8(s, zero), on);
    };
    for (; x + 16 <= width_; x += 16) {
        const __m128i right = lanes(Load(r2 + x), Load(r1 + x), Load(r0 + x), Load(r3 + x), Load(r4 + x));
        const __m128i below =
            lanes(Load(down + x), Load(down + x - 1), Load(down + x - 2), Load(down + x + 1), Load(down + x + 2));
        PushEdges(x, right, below, edges);
    }
#endif
    for (; x < width_; ++x) {
        if (goes_on(r2[x], r1[x], r0[x], r3[x], r4[x])) edges.push_back(static_cast<uint32_t>(x) << 1);
        if (goes_on(down[x], down[x - 1], down[x - 2], down[x + 1], down[x + 2]))
            edges.push_back(static_cast<uint32_t>(x) << 1 | kEdgeBelow);
    }
}
