// Samples of more (or fewer) bits than 8 brought to the 8 bits the detection reads: rounded to
// the nearest 8-bit step, the top of a 9- to 16-bit range (which rounds up to 256) held at 255.
#pragma once

#include <cstdint>

inline uint8_t EightBitSample(int value, int depth) {
    const int shift = depth - 8;
    const int v = shift > 0 ? (value + (1 << (shift - 1))) >> shift : value << -shift;
    return static_cast<uint8_t>(v > 255 ? 255 : v);
}
