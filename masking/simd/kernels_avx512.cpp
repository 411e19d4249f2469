// The avx512 kernel set, built only into the native module, with AVX-512 F and BW for this file
// alone: the AVX2 kernels, with the blur in 64-byte registers. The blur is most of the work of
// frames with much of their area blurred, and keeps its values in the image's own order, so it
// widens without new tables of lane orders; the key scans and the map kernels stay at 32 bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <immintrin.h>

#include "masking/kernels.h"
#include "masking/mark_codes.h"
#include "masking/painting.h"

namespace avx512 {
#include "masking/simd/vec_avx512.h"
#include "masking/simd/blur_x86.inl"
}  // namespace avx512

KernelSet Avx512Kernels() {
    KernelSet kernels = Avx2Kernels();
    kernels.name = "avx512";
    kernels.blur_frame = avx512::BlurFrame;
    kernels.blur_quotients = avx512::BlurQuotients;
    return kernels;
}
