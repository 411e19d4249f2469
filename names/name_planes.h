// The planes the learned name detector reads: a decoded frame in any coding and chroma layout
// (NamePlanes), brought to the canonical planes the network was trained on (CanonicalPlanes):
// 4:2:0, 8 bits, BT.601 matrix, limited range, even sizes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "names/name_net_kernels.h"

// A Y'CbCr coding: the matrix's Kr and Kb, and whether the samples use the full 0..255 range.
struct YcbcrCoding {
    double kr = 0.299;
    double kb = 0.114;
    bool full_range = false;
};
inline constexpr YcbcrCoding kBt601Limited{0.299, 0.114, false};
inline constexpr YcbcrCoding kBt601Full{0.299, 0.114, true};
inline constexpr YcbcrCoding kBt709Limited{0.2126, 0.0722, false};
inline constexpr YcbcrCoding kBt709Full{0.2126, 0.0722, true};

// The coding of a frame's planes by its colour space number (FFmpeg's AVColorSpace): Kr and Kb as
// each matrix's standard gives them, exactly, so that BT.601 limited range is copied unchanged;
// BT.601 for numbers of no such matrix.
YcbcrCoding YcbcrCodingOf(int colour_space, bool full_range);

// A decoded 8-bit frame. Chroma planes hold ceil(width >> chroma_shift_x) by
// ceil(height >> chroma_shift_y) samples: shifts (1, 1) are 4:2:0, (1, 0) 4:2:2, (0, 0) 4:4:4.
struct NamePlanes {
    const uint8_t* y = nullptr;
    const uint8_t* u = nullptr;  // Cb
    const uint8_t* v = nullptr;  // Cr
    ptrdiff_t y_stride = 0, u_stride = 0, v_stride = 0;
    int32_t width = 0, height = 0;
    int32_t chroma_shift_x = 1, chroma_shift_y = 1;
    YcbcrCoding coding;
};

// The canonical planes of a frame: luma of 2 * blocks_w by 2 * blocks_h samples (an odd frame's
// last column and row repeated), and one Cb and Cr sample per 2x2 block of luma.
struct CanonicalPlanes {
    int32_t width = 0, height = 0;       // the frame's own size
    int32_t blocks_w = 0, blocks_h = 0;  // ceil(width / 2), ceil(height / 2)
    std::vector<uint8_t> y;              // stride 2 * blocks_w
    std::vector<uint8_t> u, v;           // stride blocks_w

    ptrdiff_t y_stride() const { return 2 * ptrdiff_t{blocks_w}; }
    const uint8_t* y_row(int32_t row) const { return y.data() + row * y_stride(); }
};

// The map from (Y - luma_offset, Cb - 128, Cr - 128) of a coding to (Y - 16, Cb - 128, Cr - 128)
// of BT.601 limited range, in Q14, each coefficient rounded from double as llround(c * 16384).
// The luma column of the chroma rows is 0: grey stays grey.
struct CanonicalMap {
    std::array<std::array<int32_t, 3>, 3> q14;
    int32_t luma_offset;  // 16, or 0 for full range
    bool identity;        // BT.601 limited range: the planes are copied unchanged
};
CanonicalMap CanonicalMapFor(const YcbcrCoding& coding);

// Sizes `out` for the frame and fills all of it. Chroma of 4:4:4 is the rounded mean of each
// 2x2, of 4:2:2 that of each 2 rows; each luma is then mapped with the chroma of its own block.
// Returns false, leaving `out` empty, for a frame without pixels or a chroma shift above 1.
// The kernels' selection as the detector's (BestNameKernels() by default).
bool MakeCanonicalPlanes(const NamePlanes& in, CanonicalPlanes& out);
bool MakeCanonicalPlanes(const NamePlanes& in, CanonicalPlanes& out, const NameKernels& kernels);
