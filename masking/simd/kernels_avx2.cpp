// The avx2 kernel set, built only into the native module, with -mavx2 for this file alone
#include <immintrin.h>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "masking/kernels.h"
#include "masking/key_colours.h"
#include "masking/mark_codes.h"
#include "masking/name_blocks.h"
#include "masking/painting.h"

namespace avx2 {
// Order matters: each piece uses what the ones above it define.
// clang-format off
#include "masking/simd/cell_bytes_x86.inl"
#include "masking/simd/vec_avx2.h"
#include "masking/simd/key_slots.inl"
#include "masking/simd/key_test_x86.inl"
#include "masking/simd/detection_x86.inl"
#include "masking/simd/blocks_x86.inl"
#include "masking/simd/pairing_x86.inl"
#include "masking/simd/painting_x86.inl"
#include "masking/simd/blur_x86.inl"
// clang-format on
}  // namespace avx2

namespace {
constexpr KernelSet kAvx2Kernels{
    "avx2",
    avx2::ScanTriggersRow,
    avx2::ConfirmRow,
    avx2::ScanNotingConfirmsRow,
    avx2::ConfirmNotedRow,
    avx2::ExpandRows,
    avx2::PairRow,
    avx2::PaintRow,
    avx2::PaintRowStreaming,
    avx2::BlurFrame,
    avx2::BlurQuotients,
};
}  // namespace

const KernelSet& Avx2Kernels() { return kAvx2Kernels; }
