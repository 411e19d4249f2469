// The codes the passes leave for each other in the work maps, one byte per cell and per row flag.
#pragma once

#include <cstdint>

enum MarkCode : uint8_t {
    MarkNone = 0x00,       // nothing found; the pixel is copied
    MarkCandidate = 0x0B,  // next to a trigger colour, or inside the name strip
    MarkHit = 0x66,        // a candidate of a confirm colour: a name pixel
    MarkPending = 0x67,    // inside a name block that still needs a partner (types 2 and 3)
    MarkBlur = 0x68,       // painted with the vertical blur
    MarkFill1 = 0x69,      // painted with the name blocks' fill colour
    MarkFill2 = 0x6A,      // painted with the chat band's fill colour
};
