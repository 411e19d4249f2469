// Whether an area of a decoded frame shows one of the filter's covered blocks, from its pixels
// alone: a solid fill in one of the fill colours, or the vertical blur.
//
// A solid fill is its colour within a few steps, over most of a strip of columns. The blur
// averages each column over windows ten to twenty rows above and below a pixel, so inside a
// blurred block every column changes slowly from row to row, while the text and ground it
// averages leave streaks that differ from column to column; ground has steps both ways, flat
// ground (a clear sky) none either way. Either cover must end: the same look a dozen rows above
// and below the area is ground, not a block (blocks are 10 rows tall per hit).
//
// Not told apart: a blur over ground so flat that its streaks are fainter than the encoding's
// noise (the blur then looks like the ground), and ground in a fill colour or with vertical
// streaks of its own, cut off at both ends.
#pragma once

#include <array>
#include <cstdint>

#include "names/leak_detector.h"
#include "names/leak_keys.h"

struct CoverArea {
    int32_t x, y, w, h;
};

// What a strip of columns shows, for the tests and the measurements.
struct StripLook {
    double fill_share;  // of its pixels within the drift of one fill colour
    double down_steps;  // mean luma step from a pixel to the one below it
    double across_steps;  // mean luma step from a pixel to the one right of it
};

class CoverLook {
public:
    // Columns a strip, and the rows between the area and the bands looked at above and below it.
    static constexpr int kStripWidth = 8;
    static constexpr int kBandGap = 12;
    static constexpr int kBandRows = 4;

    explicit CoverLook(PlaneColours colours);

    // Whether the area (clipped to the frame) shows a covered block over a good part of it.
    bool Covered(const YuvPlanes& frame, CoverArea area) const;
    // What the strip of columns x0..x1-1, rows y0..y1-1 shows (inside the frame).
    StripLook Look(const YuvPlanes& frame, int32_t x0, int32_t y0, int32_t x1, int32_t y1) const;
    // Whether a strip that looks so is a covered block's.
    static bool CoveredStrip(const StripLook& look);

private:
    // Covered strips among those of the rows y0..y1-1 over columns x0..x1-1, and how many strips.
    std::pair<int, int> CoveredStrips(const YuvPlanes& frame, int32_t x0, int32_t y0, int32_t x1, int32_t y1) const;

    std::array<PlaneSample, 4> fills_{};  // dark blue, black, white, magenta in the file's colours
};
