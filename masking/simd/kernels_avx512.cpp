// The avx512 kernel set, built only into the native module, with AVX-512 F and BW for this file
// alone: the AVX2 kernels, with the key scans and the blur in 64-byte registers. Those are most of
// the work of a frame; the kernels on the work maps stay at 32 bytes.
#include <immintrin.h>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "masking/kernels.h"
#include "masking/key_colours.h"
#include "masking/mark_codes.h"
#include "masking/painting.h"

namespace avx512 {
// Order matters: each piece uses what the ones above it define.
// clang-format off
#include "masking/simd/cell_bytes_x86.inl"
#include "masking/simd/vec_avx512.h"
#include "masking/simd/key_slots.inl"
#include "masking/simd/both_keys.inl"
#include "masking/simd/scan_avx512.inl"
#include "masking/simd/blur_x86.inl"
// clang-format on
}  // namespace avx512

KernelSet Avx512Kernels() {
    KernelSet kernels = Avx2Kernels();
    kernels.name = "avx512";
    kernels.scan_triggers_row = avx512::ScanTriggersRow;
    kernels.scan_noting_confirms_row = avx512::ScanNotingConfirmsRow;
    kernels.blur_frame = avx512::BlurFrame;
    kernels.blur_quotients = avx512::BlurQuotients;
    return kernels;
}
