// A panel of the preview made smaller for large frames, so that a viewer need not shrink it (and
// lose the single-pixel marks): every pixel is the average of the box it stands for, except that
// a box holding a mark colour shows that colour.
#pragma once

#include <cstdint>
#include <vector>

struct ShrunkPanel {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;  // RGB24, rows width * 3 apart
};

// The size of a w x h panel at `scale` (at least one pixel each way).
int ShrunkSide(int side, double scale);

// Shrinks RGB24 rows (w x h, `stride` bytes apart) to `scale` of their size. `marks` lists
// colours as r, g, b triples, first kept first: a box holding a pixel of exactly one of them takes
// the first such colour instead of the average.
ShrunkPanel ShrinkPanel(const uint8_t* rgb, int stride, int w, int h, double scale,
                        const std::vector<uint8_t>& marks = {});
