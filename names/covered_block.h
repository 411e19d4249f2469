// Whether an area of a decoded frame shows one of the filter's covered blocks, from its pixels
// alone: a solid fill in one of the fill colours, or the vertical blur.
//
// A solid fill is its colour within a few steps over most of a strip of columns. The blur gives
// each pixel the mean of its column ten to twenty rows above and below it with a grey seed, and
// those rows mostly lie outside the block, as they were: so the blur can be worked out again from
// the frame, and inside a blurred block the pixels match it, the streaks of the text around the
// block included. What tells a match from ground that merely resembles the rows around it is the
// seed: it pulls a blurred pixel's colour a twentieth of the way to grey (an eleventh near the
// top and bottom), and nothing pulls ground so.
// Either cover must end: the same look a dozen rows above and below the area is ground, not a
// block (blocks are ten rows tall per letter pixel found).
//
// Not told apart: a blur over grey ground, where the seed pulls nothing (a title line there is
// left a suspect), and ground in a fill colour, cut off at both ends.
#pragma once

#include <array>
#include <cstdint>

#include "names/leak_detector.h"
#include "names/leak_keys.h"

struct CoverArea {
    int32_t x, y, w, h;
};

// How well a band of rows matches the blur worked out again, for the tests and the measurements:
// the luma's variance over the band, the mean square of its difference from the blur, and the
// chroma's mean square difference from the blur and from the mean of the same rows without the
// seed (what ground that matches its rows is).
struct BlurFit {
    double variance = 0.0, misfit = 0.0;
    double chroma_misfit = 0.0, chroma_unseeded_misfit = 0.0;
};

// The blur of one pixel worked out again, and the same mean without the seed, in 8-bit steps.
struct BlurMeans {
    double y, cb, cr;                    // with the seed, as the filter paints
    double y_plain, cb_plain, cr_plain;  // without it (the means of the rows alone)
};

class CoverLook {
public:
    static constexpr int kStripWidth = 8;  // columns a strip judged for a fill
    static constexpr int kBandHeight = 8;  // rows a band judged for the blur
    // The rows between the area and the rows looked at above and below it, and how many.
    static constexpr int kAroundGap = 12;
    static constexpr int kAroundRows = 4;

    explicit CoverLook(PlaneColours colours);

    // Whether the area (clipped to the frame) shows a covered block over a good part of it.
    bool Covered(const YuvPlanes& frame, CoverArea area) const;

    // The share of the samples of columns x0..x1-1, rows y0..y1-1 (inside the frame) within the
    // drift of one fill colour.
    double FillShare(const YuvPlanes& frame, int32_t x0, int32_t y0, int32_t x1, int32_t y1) const;
    // How rows y0..y1-1 of columns x0..x1-1 (inside the frame) match the blur.
    BlurFit FitBlur(const YuvPlanes& frame, int32_t x0, int32_t y0, int32_t x1, int32_t y1) const;
    // The blur of pixel (x, y) worked out from the frame, as the filter works it out.
    BlurMeans BlurAt(const YuvPlanes& frame, int32_t x, int32_t y) const;
    // Whether a band that fits so is blurred.
    static bool Blurred(const BlurFit& fit);

private:
    bool Filled(const YuvPlanes& frame, int32_t x0, int32_t y0, int32_t x1, int32_t y1) const;
    bool BlurredRows(const YuvPlanes& frame, int32_t x0, int32_t y0, int32_t x1, int32_t y1) const;

    std::array<PlaneSample, 4> fills_{};  // dark blue, black, white, magenta in the file's colours
    PlaneSample seed_{};                  // the blur's grey seed
    double white_luma_ = 0.0;             // at and above: full white, which the blur leaves out
};
