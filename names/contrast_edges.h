// The luma edges a leak check looks at: places where a sample differs from its right (or lower)
// neighbour by at least a threshold, and the edge goes on along itself for two more samples: the
// same step, in the same direction, in two of the rows (columns) around it, the nearer one
// included (the row above and the one above that, or below and below that, or above and below).
// Text edges go on along a stroke; most edges of noise and texture do not, and are dropped here,
// before any colour is looked at. This scan is the check's inner loop; the SSE2 version gives
// exactly the plain one's list.
#pragma once

#include <cstddef>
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
using ContrastRowFn = void (*)(const RowsAround& around, int32_t width, uint8_t threshold,
                               std::vector<uint32_t>& edges);

void ContrastRowPlain(const RowsAround& around, int32_t width, uint8_t threshold, std::vector<uint32_t>& edges);
#if defined(__SSE2__)
void ContrastRowSse2(const RowsAround& around, int32_t width, uint8_t threshold, std::vector<uint32_t>& edges);
#endif

// The fastest version this build has.
ContrastRowFn BestContrastRow();

// The same edges for every row of a plane, in order, each row's steps worked out once: a row's
// steps to its right neighbours are kept for the four rows around it that look at them again,
// and its steps to the row below are shifted rather than recomputed. Row(y) gives what
// ContrastRowPlain gives for row y with the rows around it.
class ContrastScan {
public:
    void Start(const uint8_t* plane, ptrdiff_t stride, int32_t width, int32_t height, uint8_t threshold);
    // Rows in order from 0; appends the edges of row y.
    void Row(int32_t y, std::vector<uint32_t>& edges);

private:
    // A step per sample: 0, kUp or kDown; two samples of zeros pad each end.
    static constexpr uint8_t kUp = 1, kDown = 2;
    static constexpr int32_t kPad = 2, kTail = 32;
    uint8_t* RightSteps(int32_t y) { return right_.data() + static_cast<size_t>(y % 5) * row_size_ + kPad; }
    void FillRight(int32_t y);

    const uint8_t* plane_ = nullptr;
    ptrdiff_t stride_ = 0;
    int32_t width_ = 0, height_ = 0, filled_ = 0;
    uint8_t threshold_ = 1;
    size_t row_size_ = 0;
    std::vector<uint8_t> right_;  // five rows' right steps, row y in slot y % 5
    std::vector<uint8_t> down_;   // this row's steps to the row below
    std::vector<uint8_t> zeros_;  // a row outside the plane
};
