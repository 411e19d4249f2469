// The host's RGB to YC formula written out once more, straight from its integer expressions: the
// tests' reference for the tool's conversions.
#pragma once

#include "masking/host_records.h"

inline PixelYC HostFormula(int r, int g, int b) {
    const int y = ((4918 * r + 354) >> 10) + ((9655 * g + 585) >> 10) + ((1875 * b + 523) >> 10);
    const int cb = ((-2775 * r + 240) >> 10) + ((-5449 * g + 515) >> 10) + ((8224 * b + 256) >> 10);
    const int cr = ((8224 * r + 256) >> 10) + ((-6887 * g + 110) >> 10) + ((-1337 * b + 646) >> 10);
    return PixelYC{static_cast<int16_t>(y), static_cast<int16_t>(cb), static_cast<int16_t>(cr)};
}
