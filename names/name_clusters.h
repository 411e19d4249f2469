// The clusters of the learned detector's name pixels, each with its box and what it holds: how
// many name pixels, how many of them the network is sure of, and how far its strongest pixel
// passes the threshold. A name gives one cluster a line, its letters a pixel or two apart; the
// evidence tells a name the frame shows from scenery or a cover the network half takes for text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "names/name_net.h"

struct NameCluster {
    int32_t x0, y0, x1, y1;  // bounds of its name pixels, inclusive
    // Bounds of its sure pixels, inclusive (the letters' cores, without the outline and the
    // network's fringe around them); empty (sure_x0 > sure_x1) when it has none.
    int32_t sure_x0, sure_y0, sure_x1, sure_y1;
    int32_t pixels;  // name pixels: logit at or above the threshold
    int32_t sure;    // of them at or above the sure level
    int32_t peak;    // the highest logit in it, less the threshold
    // Luma steps at its name pixels to the pixel below and to the pixel right (where those lie in
    // the frame), summed: letters step both ways, the blur's streaks of a covered name along the
    // row only, their columns drawn out down the block.
    int64_t down_steps, right_steps;
    int32_t width() const { return x1 - x0 + 1; }
    int32_t height() const { return y1 - y0 + 1; }
    // down_steps per thousand right_steps (1000 when neither).
    int32_t DownPerMille() const;
};

// The luma plane the clusters' steps are taken on.
struct LumaPlane {
    const uint8_t* y;
    ptrdiff_t stride;
};

// Name pixels of the w x h frame whose logits `logits` holds join one cluster when a chain of
// them links the two in which each step is at most `reach` pixels along the row and along the
// column. The plain version: from each pixel not yet taken, a walk over the square of reach.
std::vector<NameCluster> NameClustersPlain(const NameLogits& logits, LumaPlane luma, int32_t w, int32_t h,
                                           int32_t threshold, int32_t sure_level, int32_t reach);

// The same clusters by union-find over runs of each row (name pixels at most `reach` apart), in
// the order of their first pixel (row by row, left to right), as the plain version gives them.
class NameClusters {
public:
    const std::vector<NameCluster>& Find(const NameLogits& logits, LumaPlane luma, int32_t w, int32_t h,
                                         int32_t threshold, int32_t sure_level, int32_t reach);

private:
    struct Run {
        int32_t first, last, y;
        int32_t sure_first, sure_last;  // columns of its first and last sure pixel; first > last for none
        int32_t pixels, sure, peak;
        int64_t down_steps, right_steps;
    };
    std::vector<Run> runs_;
    std::vector<uint32_t> row_first_;
    std::vector<uint32_t> parent_;
    std::vector<int32_t> slot_;
    std::vector<NameCluster> clusters_;
};
