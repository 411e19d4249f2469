// The fixed key colours of name text, and the colour test.
#pragma once

#include <cstdint>

#include "masking/host_records.h"

struct KeyColour {
    int32_t y;
    int32_t cb;
    int32_t cr;
};

// Dark and mid-toned colours of the text's outline, in test order.
inline constexpr KeyColour TriggerKeys[9] = {
    {0, 0, 0},           // black
    {825, 594, -211},    // dark blue
    {467, 334, -116},    // navy
    {1403, -493, -452},  // dark green
    {441, 276, -213},    // very dark blue
    {685, 456, -272},    // dark blue
    {1499, 15, -382},    // dark teal
    {2056, 0, 0},        // mid grey
    {1490, -497, 300},   // brown
};

// Mostly light colours of the text itself, in test order. The last three are the last three
// triggers: two such pixels that touch are each other's trigger.
inline constexpr KeyColour ConfirmKeys[11] = {
    {4096, 0, 0},        // white
    {1662, 276, -213},   // slate blue-grey
    {3084, -1, -1},      // light grey
    {2968, -996, 609},   // light orange
    {2236, -753, 456},   // ochre
    {2441, -372, 1100},  // salmon
    {2998, 30, -764},    // aquamarine
    {2259, 21, -581},    // sea green
    {1499, 15, -382},    // dark teal
    {2056, 0, 0},        // mid grey
    {1490, -497, 300},   // brown
};

// Inclusive bounds: |y - key y| <= luma_tolerance, and the same chroma tolerance for cb and cr.
// Differences of 16-bit values cannot wrap in 32 bits, so any tolerance the host passes is used
// as given; a negative one matches nothing.
inline bool KeyMatch(PixelYC pixel, KeyColour key, int32_t luma_tolerance, int32_t chroma_tolerance) {
    const int32_t dy = int32_t{pixel.y} - key.y;
    const int32_t dcb = int32_t{pixel.cb} - key.cb;
    const int32_t dcr = int32_t{pixel.cr} - key.cr;
    return dy <= luma_tolerance && -dy <= luma_tolerance && dcb <= chroma_tolerance && -dcb <= chroma_tolerance &&
           dcr <= chroma_tolerance && -dcr <= chroma_tolerance;
}

template <int N>
bool MatchesAnyKey(PixelYC pixel, const KeyColour (&keys)[N], int32_t luma_tolerance, int32_t chroma_tolerance) {
    for (const KeyColour& key : keys)
        if (KeyMatch(pixel, key, luma_tolerance, chroma_tolerance)) return true;
    return false;
}
