// Whether a run of found text has its letters on a key colour as a whole.
//
// A lossy recording moves each letter sample's luma some steps off its key, either way (10 steps
// at the 95th percentile at CRF 23), so no single sample tells a name from text drawn a few steps
// off a key colour, such as near-white letters. Over a text's edges that noise averages out: the
// median luma of a name's letter samples stays within a few steps of its key's, while text in a
// near-key colour stays off by its colour's offset. That holds for pairs whose keys lie far apart
// in luma; where they lie close (a mid grey outline around dark teal), a thin stroke's luma is
// pulled towards its outline's by a large share of the small step, and a lone letter's median
// lies 6 to 10 steps off its key: such pairs are not judged.
#pragma once

#include <cstdint>
#include <span>

#include "names/leak_keys.h"

// A text edge's two samples, letter and outline.
struct EdgeColours {
    uint8_t letter_y, letter_cb, letter_cr;
    uint8_t outline_y, outline_cb, outline_cr;
};

// The key pairs that fit at least half as many of the edges as the pair that fits most are the
// text's candidates. The letters are on a key when, for one candidate, the median luma of the
// letter samples of the edges it fits lies within `max_offset` 8-bit steps of its letter key's.
// Edges that fit no pair say nothing against the text: with none, the answer is yes; nor does a
// candidate whose keys lie closer in luma than kJudgedGap steps (LeakKeys::Gap).
inline constexpr double kJudgedGap = 32.0;
bool LettersOnKey(const LeakKeys& keys, std::span<const EdgeColours> edges, double max_offset);
