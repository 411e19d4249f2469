#include "masking/name_blocks.h"

#include <cstring>

#include "masking/kernels.h"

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

namespace {
// The blocks of the hits in cells 0..n-1 of a row, written into the ten rows above at linear
// offsets with `stride`. Returns whether the row held a hit.
bool ExpandRowPlain(uint8_t* cells, int32_t n, ptrdiff_t stride, uint8_t code) {
    bool found = false;
    for (int32_t l = 0; l < n; ++l) {
        if (cells[l] != MarkHit) continue;
        for (int32_t m = 0; m < kBlockSize; ++m)
            std::memset(cells + l - kBlockSize - (kBlockSize - m) * stride, code, kBlockSize);
        found = true;
    }
    return found;
}
}  // namespace

bool PairRowPlain(uint8_t* cells, int32_t n, ptrdiff_t distance, uint8_t code) {
    bool paired = false;
    for (int32_t x = n; x >= 1; --x) {
        uint8_t* cell = cells + x;
        const uint8_t partner = *(cell - distance);
        if (*cell == MarkPending && (partner == MarkPending || partner == code)) {
            *cell = code;
            paired = true;
        }
    }
    return paired;
}

void ExpandRowsPlain(uint8_t* cells, uint8_t* flags, int32_t k0, int32_t k1, int32_t n, ptrdiff_t stride,
                     uint8_t code) {
    // Every position written for a hit in row k lies before row k, so the scan never meets a
    // block it wrote: the result is the plain union of the blocks of the hits detection left.
    for (int32_t k = k0; k < k1; ++k) {
        if (flags[k] != MarkHit) continue;
        if (!ExpandRowPlain(cells + k * stride, n, stride, code)) continue;
        for (int32_t m = 0; m < kBlockSize; ++m) flags[k - kBlockSize + m] = code;
    }
}

void ExpandHitRows(const WorkMaps& maps, int32_t w, int32_t k0, int32_t k1, int32_t type, int32_t fill1,
                   const KernelSet& kernels) {
    kernels.expand_rows(&maps.Cell(0, 0), maps.flags, k0, k1, w, maps.max_w, BlockCode(type, fill1));
}

void PairPendingRows(const WorkMaps& view, int32_t w, int32_t y_first, int32_t y_last, int32_t type, int32_t fill1,
                     const KernelSet& kernels) {
    const MarkCode code = PairCode(fill1);
    const ptrdiff_t distance = PartnerDistance(type, view.max_w);
    // Rows y_last down to y_first (at most h down to 1) and columns w down to 1: row 0 and column 0
    // are never visited, row h and column w are (with w == max_w, column w is the first cell of the
    // row below). The flag of a row is read once, when it is reached.
    for (int32_t y = y_last; y >= y_first; --y) {
        if (view.flags[y] != MarkPending) continue;
        if (kernels.pair_row(&view.Cell(0, y), w, distance, code)) view.flags[y] = code;
    }
}
