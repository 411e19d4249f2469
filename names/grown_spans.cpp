#include "names/grown_spans.h"

#include <bit>

namespace {

constexpr int32_t kWordBits = 64;

// The first column at or after x whose bit is `set`, or words * 64.
int32_t NextBit(const uint64_t* bits, int32_t words, int32_t x, bool set) {
    for (int32_t w = x / kWordBits; w < words; ++w) {
        uint64_t word = set ? bits[w] : ~bits[w];
        if (w == x / kWordBits) word &= ~uint64_t{0} << (x % kWordBits);
        if (word) return w * kWordBits + std::countr_zero(word);
    }
    return words * kWordBits;
}

void Add(std::vector<BlockSpan>& spans, int32_t begin, int32_t end) {
    if (!spans.empty() && spans.back().end + kSpanGap >= begin) {
        spans.back().end = end;
    } else {
        spans.push_back({begin, end});
    }
}

}  // namespace

void GrownSpansPlain(const uint64_t* bits, int32_t words, int32_t grow, std::vector<BlockSpan>& spans) {
    spans.clear();
    for (int32_t x = 0;;) {
        const int32_t begin = NextBit(bits, words, x, true);
        if (begin >= words * kWordBits) return;
        x = NextBit(bits, words, begin, false);
        Add(spans, begin, x + 2 * grow);
    }
}

void GrownSpans(const uint64_t* bits, int32_t words, int32_t grow, std::vector<BlockSpan>& spans) {
    spans.clear();
    int32_t w = 0;
    // The bits of word w not yet taken into a run.
    uint64_t left = words > 0 ? bits[0] : 0;
    for (;;) {
        while (left == 0) {
            if (++w >= words) return;
            left = bits[w];
        }
        const int at = std::countr_zero(left);
        const int32_t begin = w * kWordBits + at;
        // The run's first clear bit: in this word after `at`, or in a later word.
        uint64_t clear = ~left & (~uint64_t{0} << at);
        while (clear == 0) {
            if (++w >= words) {
                Add(spans, begin, words * kWordBits + 2 * grow);
                return;
            }
            clear = ~bits[w];
        }
        const int end_at = std::countr_zero(clear);
        Add(spans, begin, w * kWordBits + end_at + 2 * grow);
        left = bits[w] & (~uint64_t{0} << end_at);
    }
}
