// The fill modes of the name blocks and the chat band, and the colour each paints.
#pragma once

#include <cstdint>

#include "masking/host_records.h"

enum FillMode : int32_t {
    Blur = 1,
    DarkBlue = 2,
    Black = 3,
    White = 4,
    Magenta = 5,
};

// The colour a fill mode paints. Blur paints no colour (its cells are blurred, never filled),
// and values outside 1..5 paint black.
constexpr PixelYC FillColour(int32_t mode) {
    switch (mode) {
        case DarkBlue: return PixelYC{565, 297, -232};
        case White: return PixelYC{4096, 0, 0};
        case Magenta: return PixelYC{1692, 1357, 1715};
        default: return PixelYC{0, 0, 0};
    }
}
