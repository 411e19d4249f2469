// Which detection the command runs on an input: the filter's exact key test, or the test for
// chroma-subsampled video (names/learned_classes.h, names/subsampled_classes.h), and the line that tells the user why.
#pragma once

#include <string>

#include "cli/media/ffmpeg.h"
#include "cli/options.h"
#include "names/hit_clusters.h"

// The chroma layout of a decoded pixel format as users know it: "RGB", "4:4:4", "4:2:0", "4:2:2",
// "4:1:1", "4:4:0", "4:1:0", or "grey" for formats without chroma.
std::string ChromaLayoutName(AVPixelFormat format);

// Whether the format's chroma is sampled more coarsely than its luma.
bool HasSubsampledChroma(AVPixelFormat format);

struct DetectionChoice {
    bool subsampled;   // detection from a class plane worked out of the decoded planes
    bool learned;      // that plane from the learned name detector (else from the key colours)
    std::string line;  // "4:2:0 input: subsampled detection"
    // The least cluster of hits that subsampled detection keeps of its plane.
    int32_t least_cluster_hits() const { return learned ? kLeastLearnedClusterHits : kLeastClusterHits; }
};

// auto takes subsampled detection for subsampled chroma and exact detection for anything else.
DetectionChoice ChooseDetection(DetectMode mode, AVPixelFormat format);
