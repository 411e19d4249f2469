// The key-class plane of a frame as the learned name detector sees it: every pixel the network
// takes for name text (letters and their outline) counts as both a trigger and a confirm pixel,
// so that the filter's passes cover it with a block wherever a neighbour is name text too, and a
// lone pixel draws nothing. The name strip keeps the key-colour classes besides: every
// name-coloured pixel there is covered, whatever the network says.
#pragma once

#include <cstdint>
#include <vector>

#include "names/band_workers.h"
#include "names/hit_clusters.h"
#include "names/name_net.h"
#include "names/name_planes.h"

class LearnedClasses {
public:
    explicit LearnedClasses(const NameNetWeights& weights = kNameNetWeights);

    // The classes of the frame's width x height pixels into `classes` (rows `stride` apart), the
    // network's bands shared out on `workers`. Chroma sampled more coarsely than 4:2:0 is
    // widened to it first (each sample repeated). False for planes the detector cannot read
    // (no pixels), with nothing written.
    bool Classify(const NamePlanes& planes, BandWorkers& workers, uint8_t* classes, int32_t stride);
    // The network alone, for a caller that reads the logits and no class plane: logits() and
    // counts() as Classify leaves them.
    bool Detect(const NamePlanes& planes, BandWorkers& workers);

    // What the last frame cost: blocks, candidates, and blocks evaluated over all layers.
    const NameBandCounts& counts() const { return counts_; }
    const NameNet& net() const { return net_; }
    // The last frame's logits, two a block each way (NameLogits::At).
    const NameLogits& logits() const { return logits_; }
    // The last frame's planes as the network read them (BT.601 limited range, whatever the coding).
    const CanonicalPlanes& canonical() const { return canonical_; }

private:
    NamePlanes Widened(const NamePlanes& planes);
    // Classify, or with no `classes` Detect.
    bool Run(const NamePlanes& planes, BandWorkers& workers, uint8_t* classes, int32_t stride);

    NameNet net_;
    // Chosen once: asking the processor costs a few cpuid instructions, each a trip out of a
    // virtual machine.
    const NameKernels& kernels_ = BestNameKernels();
    CanonicalPlanes canonical_;
    NameLogits logits_;
    NameBandCounts counts_;
    std::vector<uint8_t> wide_u_, wide_v_;
};

// Where the key-colour classes join the learned ones: the name strip, or the whole frame for a
// frame whose classes are worked out before it is turned upright (the strip lies in the frame as
// displayed), so that no name-coloured pixel of the strip goes uncovered.
struct KeyClassesArea {
    StripArea strip{};
    bool whole_frame = false;
};

// The key classes laid over a learned plane: pixels in `area` take `key_classes`' bits as well
// (both planes w x h, rows w apart).
void AddKeyClasses(const uint8_t* key_classes, int32_t w, int32_t h, KeyClassesArea area, uint8_t* classes);
