// The luma edges a leak check looks at: places where a sample differs from its right (or lower)
// neighbour by at least a threshold, and the edge goes on along itself for two more samples: the
// same step, in the same direction, in two of the rows (columns) around it, the nearer one
// included (the row above and the one above that, or below and below that, or above and below).
// Text edges go on along a stroke; most edges of noise and texture do not, and are dropped here,
// before any colour is looked at. This scan is the check's inner loop; the SSE2 version gives
// exactly the plain one's list.
#pragma once

#include <cstdint>
#include <vector>

// An edge between (x, y) and its right neighbour is 2x, with its lower neighbour 2x + 1.
inline constexpr uint32_t kEdgeBelow = 1;

// The five rows around row y: rows[0] is y - 2, rows[2] is y itself, rows[4] is y + 2; rows
// outside the frame are null.
struct RowsAround {
    const uint8_t* rows[5];
};

// Appends the edges of row y, in order of x and then right before below. A threshold below 1
// counts as 1.
using ContrastRowFn = void (*)(const RowsAround& around, int32_t width, uint8_t threshold, std::vector<uint32_t>& edges);

void ContrastRowPlain(const RowsAround& around, int32_t width, uint8_t threshold, std::vector<uint32_t>& edges);
#if defined(__SSE2__)
void ContrastRowSse2(const RowsAround& around, int32_t width, uint8_t threshold, std::vector<uint32_t>& edges);
#endif

// The fastest version this build has.
ContrastRowFn BestContrastRow();
