// The two tolerances of the colour test, read from the settings once per frame.
#pragma once

#include <cstdint>

struct Tolerances {
    int32_t luma;    // largest luma difference that still matches a key colour
    int32_t chroma;  // largest difference of each chroma value that still matches
};
