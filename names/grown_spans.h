// The columns the learned detector evaluates on a row: those within `grow` blocks of a set bit of
// a row of bits (the candidates of the rows around it, 64 to a word), as runs.
#pragma once

#include <cstdint>
#include <vector>

struct BlockSpan {
    int32_t begin, end;
};

// Runs closer than this are evaluated as one: the blocks between cost less than the kernels'
// start and tail of one more run. Evaluating a block nobody reads changes no result.
inline constexpr int32_t kSpanGap = 8;

// The runs of a row's columns (block x at column x + grow) within `grow` blocks of a set bit of
// `bits` (`words` words): a run of set bits [b, e) reaches columns b .. e - 1 + 2 * grow, and runs
// less than kSpanGap apart join. The plain version finds each run's ends bit search by bit
// search; the other takes each word once, with the same runs.
void GrownSpansPlain(const uint64_t* bits, int32_t words, int32_t grow, std::vector<BlockSpan>& spans);
void GrownSpans(const uint64_t* bits, int32_t words, int32_t grow, std::vector<BlockSpan>& spans);
