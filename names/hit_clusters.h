// Name text is many name pixels close together: the letters of a name sit a pixel or two apart,
// so the hits of one name (confirm-class pixels touching a trigger-class pixel) chain into one
// cluster of dozens to hundreds. Grain on a mid-toned surface whose luma happens to fit a key
// pair gives hits a few at a time, each of which would still be covered by a whole block. With
// subsampled detection, the hits of a cluster too small to be a name lose their confirm class
// before the filter's passes run, so no block is drawn for them.
#pragma once

#include <cstdint>
#include <vector>

#include "masking/detection.h"
#include "masking/settings.h"

// Two hits belong to one cluster when a chain of hits joins them in which each step is at most
// this many pixels along the row and along the column (closer than the gap between two names'
// lines, wider than the gap between two letters).
inline constexpr int32_t kClusterReach = 7;
// A cluster of fewer hits than this is taken as grain. Names give dozens to hundreds: on the
// game-like 4:2:0 clips of bench/leaks, 1% of the clusters touching a name hold fewer than 9 with
// one frame around counted, and the window of frames around adds to them.
inline constexpr int32_t kLeastClusterHits = 16;
// The same for the learned name detector's pixels, which it finds by the dozen on every letter
// and its outline: on the held-out recordings of bench/leaks, 48 keeps as many names as 16 and
// leaves out a tenth more of the scenery it takes for text (bench/README.md).
inline constexpr int32_t kLeastLearnedClusterHits = 48;

// The name strip: kNameStripRows rows from top, from column left to the right edge. Every
// name-coloured pixel there is covered whatever lies around it, so its pixels keep their classes.
struct StripArea {
    int32_t left, top;
    bool Holds(int32_t x, int32_t y) const { return y >= top && y < top + kNameStripRows && x >= left; }
    // The strip the nine settings place.
    static StripArea Of(const int32_t* settings) { return StripArea{settings[NameFieldX], settings[NameFieldY]}; }
};

// Clears kCountsAsConfirm of every hit of the w x h class plane (rows w apart) that lies in a
// cluster of fewer than `least_hits` hits, but for hits in the strip. Trigger classes and
// confirm classes of pixels that are no hit stay as they are. The plain version: each cluster
// found by walking from hit to hit through the square of reach around each.
void DropSmallHitClustersPlain(uint8_t* classes, int32_t w, int32_t h, StripArea strip,
                               int32_t least_hits = kLeastClusterHits);

// The same result by union-find over runs of hits (names/run_links.h): on ground the learned
// detector finds dense, a run holds dozens of hits.
class HitClusters {
public:
    void DropSmall(uint8_t* classes, int32_t w, int32_t h, StripArea strip, int32_t least_hits = kLeastClusterHits);
    // A copy of `classes` with DropSmall done on it, kept here until the next call.
    const uint8_t* WithoutSmall(const uint8_t* classes, int32_t w, int32_t h, StripArea strip,
                                int32_t least_hits = kLeastClusterHits);

private:
    std::vector<uint8_t> kept_;
    std::vector<uint8_t> hits_;
    struct Run {
        int32_t first, last;  // columns of its first and last hit
        uint32_t hits;
    };
    std::vector<Run> runs_;            // row by row, left to right
    std::vector<uint32_t> row_first_;  // per row, the place in runs_ of its first run
    std::vector<uint32_t> parent_, size_;
};
