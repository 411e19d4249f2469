#include "masking/work_maps.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {
// The deepest position before the origin that any pass touches: the type 3 partner test of view
// cell (1, 1), which lies 15 rows and 29 columns before map cell (0, 0).
constexpr int64_t DeepestReach(int64_t max_w) { return 15 * max_w + 29; }

int32_t MarginRows(int64_t stride) {
    const int64_t reach_rows = (DeepestReach(stride) + stride - 1) / stride;
    return static_cast<int32_t>(std::max<int64_t>(kMarginRows, reach_rows));
}
}  // namespace

bool WorkMapsFit(int32_t max_w, int32_t max_h) {
    if (max_w <= 0 || max_h <= 0) return false;
    // Worked out in 64 bits: on the 32-bit host, size_t and ptrdiff_t have 32. A size that fits
    // ptrdiff_t fits size_t too.
    const int64_t rows = MarginRows(max_w) + static_cast<int64_t>(max_h) + kSpareRows;
    const int64_t bytes = rows * max_w;
    return bytes <= static_cast<int64_t>(PTRDIFF_MAX);
}

MapLayout LayoutWorkMaps(int32_t max_w, int32_t max_h) {
    const int64_t stride = max_w;
    const int32_t margin_rows = MarginRows(stride);
    const int64_t rows = margin_rows + static_cast<int64_t>(max_h) + kSpareRows;
    MapLayout layout;
    layout.margin_rows = margin_rows;
    layout.mark_bytes = static_cast<size_t>(rows * stride);
    layout.flag_bytes = static_cast<size_t>(rows);
    layout.mark_origin = static_cast<size_t>(margin_rows * stride);
    layout.flag_origin = static_cast<size_t>(margin_rows);
    return layout;
}

void ClearWorkMaps(const MapLayout& layout, uint8_t* mark_block, uint8_t* flag_block, int32_t max_w, int32_t h) {
    const size_t rows = static_cast<size_t>(layout.margin_rows) + static_cast<size_t>(std::max(h, 0));
    std::memset(mark_block, MarkNone, rows * static_cast<size_t>(max_w));
    std::memset(flag_block, MarkNone, rows);
}

WorkMaps MapsAtOrigin(const MapLayout& layout, uint8_t* mark_block, uint8_t* flag_block, int32_t max_w) {
    return WorkMaps{mark_block + layout.mark_origin, flag_block + layout.flag_origin, max_w};
}

WorkMaps PaintView(const WorkMaps& maps) {
    return WorkMaps{maps.marks - kViewOffset * static_cast<ptrdiff_t>(maps.max_w) - kViewOffset,
                    maps.flags - kViewOffset, maps.max_w};
}
