// The browser's RGB pixels as the planes the leak check reads: full-range BT.601 Y'CbCr 4:4:4,
// 8 bits, as the tool makes of RGB input before its check.
#pragma once

#include <cstdint>
#include <vector>

#include "names/leak_detector.h"

// AVCOL_SPC_SMPTE170M: BT.601, whose coefficients the page carries (cli/matrix_coefficients.h).
inline constexpr int kCheckPlanesColourSpace = 6;

class CheckPlanes {
public:
    // Converts w x h RGB24 pixels (stride 3 * w); the planes stay valid until the next call.
    YuvPlanes From(const uint8_t* rgb, int32_t w, int32_t h);

private:
    std::vector<uint8_t> samples_;
};
