// The AVX2 row conversion and write-back (host_colour_avx2.cpp, built for AVX2): call only when the processor
// has it. They give exactly the plain versions' results.
#pragma once

#include <cstdint>

#include "masking/host_records.h"
#include "names/host_colour.h"

namespace avx2 {
void RgbRowToYc(const uint8_t* rgb, PixelYC* out, int32_t width);
// As the plain YcRowWriteBack (names/host_colour.h).
RowChange YcRowWriteBack(const PixelYC* before, const PixelYC* after, uint8_t* rgb, uint8_t* changed, int32_t width);
}  // namespace avx2
