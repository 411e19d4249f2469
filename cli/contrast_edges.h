// The luma edges a leak check looks at: places where a sample differs from its right (or lower)
// neighbour by at least a threshold, and the pair beside it along the edge (the pair above or
// below; the pair left or right) differs by as much in the same direction. Text edges go on along
// a stroke; most edges of noise and texture do not, and are dropped here, before any colour is
// looked at. This scan is the check's inner loop; the SSE2 version gives exactly the plain one's
// list.
#pragma once

#include <cstdint>
#include <vector>

// An edge between (x, y) and its right neighbour is 2x, with its lower neighbour 2x + 1.
inline constexpr uint32_t kEdgeBelow = 1;

// Appends the edges of row `row`, in order of x and then right before below. `above` and `below`
// are the rows around it, null at the frame's top and bottom. A threshold below 1 counts as 1.
using ContrastRowFn = void (*)(const uint8_t* above, const uint8_t* row, const uint8_t* below, int32_t width,
                               uint8_t threshold, std::vector<uint32_t>& edges);

void ContrastRowPlain(const uint8_t* above, const uint8_t* row, const uint8_t* below,
                      int32_t width, uint8_t threshold, std::vector<uint32_t>& edges);
#if defined(__SSE2__)
void ContrastRowSse2(const uint8_t* above, const uint8_t* row, const uint8_t* below,
                     int32_t width, uint8_t threshold, std::vector<uint32_t>& edges);
#endif

// The fastest version this build has.
ContrastRowFn BestContrastRow();
