// The luma edges a leak check looks at: places where a sample differs from its right or lower
// neighbour by at least a threshold. Most of a frame has none, so this scan is the check's inner
// loop; the SSE2 version gives exactly the plain one's list.
#pragma once

#include <cstdint>
#include <vector>

// An edge between (x, y) and its right neighbour is 2x, with its lower neighbour 2x + 1.
inline constexpr uint32_t kEdgeBelow = 1;

// Appends the edges of one row, in order of x and then right before below. `below` is the next
// row, or null for the last row.
using ContrastRowFn = void (*)(const uint8_t* row, const uint8_t* below, int32_t width, uint8_t threshold,
                               std::vector<uint32_t>& edges);

void ContrastRowPlain(const uint8_t* row, const uint8_t* below, int32_t width, uint8_t threshold,
                      std::vector<uint32_t>& edges);
#if defined(__SSE2__)
void ContrastRowSse2(const uint8_t* row, const uint8_t* below, int32_t width, uint8_t threshold,
                     std::vector<uint32_t>& edges);
#endif

// The fastest version this build has.
ContrastRowFn BestContrastRow();
