// The 4:2:0 rows of WriteChangedSamplesYuv8 as kernels: the plain writer does every block the
// kernel leaves; a kernel gives exactly the plain writer's samples.
#pragma once

#include <cstdint>

// The output's luma and chroma formula in the plain writer's terms: Y = y_offset + y_scale *
// (kr r + kg g + kb b), Cb = 128 + cb_factor (b - luma), Cr = 128 + cr_factor (r - luma), each
// product and sum in float in that order, rounded half up and clamped to 0..255.
struct YuvFactors {
    float kr, kg, kb;
    float y_offset, y_scale;
    float cb_factor, cr_factor;
};

// One row pair of 4:2:0 blocks: the changed map, the RGB24 rows and the luma rows of pixel rows
// 2 cy and 2 cy + 1, and chroma row cy.
struct BlockRowPair {
    const uint8_t* changed[2];
    const uint8_t* rgb[2];
    uint8_t* luma[2];
    uint8_t* cb;
    uint8_t* cr;
};

// Writes whole groups of blocks from cx_begin on, while a group lies before cx_end, whose RGB
// reads stay within `width` pixels; returns the first block it did not do. Blocks without a
// changed pixel keep their samples, unchanged pixels their luma.
using ChangedBlocks420 = int32_t (*)(const YuvFactors& f, const BlockRowPair& rows, int32_t cx_begin, int32_t cx_end,
                                     int32_t width);

// The kernel for the processor's features (CpuFeatures bits), or nullptr when there is none.
ChangedBlocks420 SelectChangedBlocks420(uint32_t cpu_features);

namespace avx2 {
int32_t ChangedBlocks420(const YuvFactors& f, const BlockRowPair& rows, int32_t cx_begin, int32_t cx_end,
                         int32_t width);
}  // namespace avx2
