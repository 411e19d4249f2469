// The two per-frame work maps, MarkMap and RowFlags.
//
// Both are addressed linearly from an origin with the images' stride max_w and no clipping: a cell
// left of column 0 is a cell at the end of the row above. Margin rows above row 0 and spare rows
// below the buffer hold every position the passes reach outside the frame, so no pass clips.
#pragma once

#include <cstddef>
#include <cstdint>

#include "masking/mark_codes.h"

// One view of the two maps: the origins from which cells and flags are addressed.
struct WorkMaps {
    uint8_t* marks;  // cell (x, y) is marks[y * max_w + x]
    uint8_t* flags;  // flag y is flags[y]
    int32_t max_w;

    uint8_t& Cell(int32_t x, int32_t y) const { return marks[static_cast<ptrdiff_t>(y) * max_w + x]; }
};

// Sizes of the two allocations for a buffer of max_w x max_h.
struct MapLayout {
    int32_t margin_rows;  // rows above row 0
    size_t mark_bytes;
    size_t flag_bytes;
    size_t mark_origin;  // byte offset of cell (0, 0)
    size_t flag_origin;  // byte offset of flag 0
};

inline constexpr int32_t kMarginRows = 20;  // rows above row 0 in buffers of at least 6 pixels
inline constexpr int32_t kSpareRows = 5;    // rows below the buffer

// Margin and sizes for a buffer of max_w x max_h (both > 0). Buffers narrower than 6 pixels get a
// deeper margin, so that the partner tests of the top view rows still land inside the map.
MapLayout LayoutWorkMaps(int32_t max_w, int32_t max_h);

// Whether the maps of a max_w x max_h buffer (both > 0) can be sized and addressed in size_t and
// ptrdiff_t. Within the 16-bit frame limits they always can, also with 32-bit pointers.
bool WorkMapsFit(int32_t max_w, int32_t max_h);

// Clears the margin and rows 0..h-1 of both maps to MarkNone. Rows below the frame are left as
// they are: no pass reads them.
void ClearWorkMaps(const MapLayout& layout, uint8_t* mark_block, uint8_t* flag_block, int32_t max_w, int32_t h);

// The maps addressed from their origins, as detection and ExpandHits see them.
WorkMaps MapsAtOrigin(const MapLayout& layout, uint8_t* mark_block, uint8_t* flag_block, int32_t max_w);

// The PaintView: view cell (x, y) is map cell (x - kViewOffset, y - kViewOffset), so a block written
// above and left of its hit comes out centred on it. From pairing on, view coordinates are output
// coordinates.
inline constexpr int32_t kViewOffset = 5;
WorkMaps PaintView(const WorkMaps& maps);
