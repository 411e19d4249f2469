// The sse2 kernel set: the baseline of the 32-bit module
#include <emmintrin.h>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "masking/kernels.h"
#include "masking/key_colours.h"
#include "masking/mark_codes.h"
#include "masking/name_blocks.h"
#include "masking/painting.h"

namespace sse2 {
// Order matters: each piece uses what the ones above it define.
// clang-format off
#include "masking/simd/cell_bytes_x86.inl"
#include "masking/simd/vec_sse2.h"
#include "masking/simd/key_slots.inl"
#include "masking/simd/key_test_x86.inl"
#include "masking/simd/detection_x86.inl"
#include "masking/simd/blocks_x86.inl"
#include "masking/simd/pairing_x86.inl"
#include "masking/simd/painting_x86.inl"
#include "masking/simd/blur_x86.inl"
// clang-format on
}  // namespace sse2

namespace {
constexpr KernelSet kSse2Kernels{
    "sse2",
    sse2::ScanTriggersRow,
    sse2::ConfirmRow,
    sse2::ScanNotingConfirmsRow,
    sse2::ConfirmNotedRow,
    sse2::ExpandRows,
    sse2::PairRow,
    sse2::PaintRow,
    sse2::PaintRowStreaming,
    sse2::BlurFrame,
    sse2::BlurQuotients,
};
}  // namespace

const KernelSet& Sse2Kernels() { return kSse2Kernels; }
