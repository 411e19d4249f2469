// What the check's verdict reads of one cluster of name pixels: a fixed vector of small integers
// taken from the cluster, the network's logits inside its box and the colours there. A readable
// name is a row of letters: strong logits over many pixels, light strokes with a dark outline in
// a name key's colours (a decoy's are near them only), columns of letters with gaps between
// them, luma that steps down as much as along. A cover the network
// half takes for text is not: a blurred block changes slowly down each column, its streaks are a
// row or two tall, a solid fill is flat. The training side reads the same numbers from the
// check's dump (ORVANE_CHECK_DUMP), so that what the verdict learned is what it sees.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "names/name_clusters.h"
#include "names/name_net.h"
#include "names/name_planes.h"

inline constexpr int32_t kClusterFeatureCount = 31;
using ClusterFeatures = std::array<int16_t, kClusterFeatureCount>;

// The features' names, in order, for the dump's header and the training side.
extern const char* const kClusterFeatureNames[kClusterFeatureCount];

// Logits over the threshold are counted in steps of this many (the network's logits pass its
// threshold by up to a few million).
inline constexpr int32_t kLogitFeatureStep = 4096;

class ClusterFeatureReader {
public:
    // The features of `c`, one of the clusters of the frame's `logits` at `threshold`, from the
    // planes the network read (so that a file's coding and range change none of them).
    ClusterFeatures Read(const NameCluster& c, const NameLogits& logits, const CanonicalPlanes& planes,
                         int32_t threshold);

private:
    std::vector<uint8_t> rows_, columns_;
};
