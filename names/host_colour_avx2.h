// The AVX2 row conversion (host_colour_avx2.cpp, built for AVX2): call only when the processor
// has it. It gives exactly the plain version's result.
#pragma once

#include <cstdint>

#include "masking/host_records.h"

namespace avx2 {
void RgbRowToYc(const uint8_t* rgb, PixelYC* out, int32_t width);
}  // namespace avx2
