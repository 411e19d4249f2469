// The nine trackbar settings, in the host's index order.
#pragma once

#include <array>
#include <cstdint>

enum Setting : int {
    ChatX = 0,        // width of the chat band
    ChatY,            // top row of the chat band
    NameFieldX,       // left column of the name strip
    NameFieldY,       // top row of the name strip
    Type,             // pairing type 1, 2 or 3
    Fill1,            // fill mode of the name blocks
    Fill2,            // fill mode of the chat band
    LumaTolerance,    // largest luma difference that still matches a key colour
    ChromaTolerance,  // largest difference of each chroma value that still matches
    SettingCount
};

// The nine values in that order, as the host hands them to the filter.
using SettingArray = std::array<int32_t, SettingCount>;

// Some settings are read as the host's 16-bit row and column counts: the low 16 bits of the value.
inline int16_t Low16(int32_t value) { return static_cast<int16_t>(static_cast<uint32_t>(value) & 0xFFFFu); }
