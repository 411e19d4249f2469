#include "masking/name_blocks.h"

#include <cstring>

MarkCode BlockCode(int32_t type, int32_t fill1) {
    if (type != 1) return MarkPending;
    return PairCode(fill1);
}

MarkCode PairCode(int32_t fill1) { return fill1 == 1 ? MarkBlur : MarkFill1; }

ptrdiff_t PartnerDistance(int32_t type, int32_t max_w) {
    // Any type other than 1 and 3 pairs like type 2.
    if (type == 3) return static_cast<ptrdiff_t>(kPartnerRows) * max_w + kPartnerColumns;
    return kPartnerColumns;
}

void ExpandHits(const WorkMaps& maps, int32_t w, int32_t h, int32_t type, int32_t fill1) {
    const MarkCode code = BlockCode(type, fill1);
    // Every position written for a hit in row k lies before row k, so the scan never meets a
    // block it wrote: the result is the plain union of the blocks of the hits detection left.
    for (int32_t k = 0; k < h; ++k) {
        if (maps.flags[k] != MarkHit) continue;
        const uint8_t* row = &maps.Cell(0, k);
        for (int32_t l = 0; l < w; ++l) {
            if (row[l] != MarkHit) continue;
            for (int32_t m = 0; m < kBlockSize; ++m) {
                std::memset(&maps.Cell(l - kBlockSize, k - kBlockSize + m), code, kBlockSize);
                maps.flags[k - kBlockSize + m] = code;
            }
        }
    }
}

void PairPending(const WorkMaps& view, int32_t w, int32_t h, int32_t type, int32_t fill1) {
    const MarkCode code = PairCode(fill1);
    const ptrdiff_t distance = PartnerDistance(type, view.max_w);
    // Rows h down to 1 and columns w down to 1: row 0 and column 0 are never visited, row h and
    // column w are (with w == max_w, column w is the first cell of the row below).
    for (int32_t y = h; y >= 1; --y) {
        if (view.flags[y] != MarkPending) continue;
        uint8_t* row = &view.Cell(0, y);
        for (int32_t x = w; x >= 1; --x) {
            uint8_t* cell = row + x;
            if (*cell == MarkPending && *(cell - distance) == MarkPending) {
                *cell = code;
                view.flags[y] = code;
            }
        }
    }
}
