// The learned name detector: a small integer convolutional network over the 2x2 blocks of the
// canonical planes, run only where the cheap candidate test allows (docs/name-net.md).
//
//     CanonicalPlanes planes;
//     MakeCanonicalPlanes(decoded, planes);
//     const NameNet net;                       // the trained weights of names/name_net_weights.cpp
//     NameLogits logits;
//     net.Prepare(planes, logits);
//     net.DetectRows(planes, by0, by1, logits);  // one band of block rows per worker, or Detect()
//     if (logits.IsName(x, y, net.threshold())) ...
//
// DetectRows is const and keeps its scratch to itself: bands of one frame may run on several
// threads at once into one NameLogits, each writing only its own rows.
#pragma once

#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "names/name_features.h"
#include "names/name_net_kernels.h"
#include "names/name_net_weights.h"
#include "names/name_planes.h"

// The logit of a pixel the network did not look at: below every threshold.
inline constexpr int32_t kNoNameLogit = std::numeric_limits<int32_t>::min();

enum class NameEvaluation {
    Candidates,  // the detector: the network at candidate blocks, kNoNameLogit elsewhere; the
                 // layers run only on the candidates grown by what the later layers still see
    Everywhere,  // the network at every block, candidates or not: the dense reference
};

// The detector's result for a frame: a logit per pixel of the canonical luma (even sizes).
struct NameLogits {
    int32_t blocks_w = 0, blocks_h = 0;
    std::vector<int32_t> logits;      // [2 * blocks_h][2 * blocks_w]
    std::vector<uint8_t> candidates;  // [blocks_h][blocks_w]: 1 where the candidate test passed

    int32_t At(int32_t x, int32_t y) const { return logits[size_t(y) * 2 * blocks_w + x]; }
    bool IsName(int32_t x, int32_t y, int32_t threshold) const { return At(x, y) >= threshold; }
};

// What a band cost: its blocks, its candidates, and the blocks each layer was evaluated at.
struct NameBandCounts {
    int64_t blocks = 0;
    int64_t candidates = 0;
    int64_t evaluated = 0;  // over all layers, the features counted as one
    NameBandCounts& operator+=(const NameBandCounts& o) {
        blocks += o.blocks;
        candidates += o.candidates;
        evaluated += o.evaluated;
        return *this;
    }
};

class NameNet {
public:
    // `weights` must pass CheckNameNetWeights (the generated tables do: a test says so). They are
    // read, not copied, and must outlive the NameNet.
    explicit NameNet(const NameNetWeights& weights = kNameNetWeights);

    int32_t threshold() const { return weights_->threshold; }
    // Blocks every output sees on each side: the sum of the layers' (k - 1) / 2.
    int32_t radius() const { return radius_; }
    const NameNetWeights& weights() const { return *weights_; }
    // The layers as the kernels take them (the kernel tests call the kernels directly).
    std::span<const PackedLayer> packed_layers() const { return layers_; }

    // Sizes `out` for the planes.
    void Prepare(const CanonicalPlanes& planes, NameLogits& out) const;

    // Block rows by0..by1-1 (pixel rows 2 * by0 .. 2 * by1 - 1) of `out`, which Prepare sized.
    NameBandCounts DetectRows(const CanonicalPlanes& planes, int32_t by0, int32_t by1, NameLogits& out,
                              NameEvaluation evaluation = NameEvaluation::Candidates,
                              const NameKernels& kernels = BestNameKernels()) const;

    // Prepare and every row.
    NameBandCounts Detect(const CanonicalPlanes& planes, NameLogits& out,
                          NameEvaluation evaluation = NameEvaluation::Candidates,
                          const NameKernels& kernels = BestNameKernels()) const;

private:
    const NameNetWeights* weights_;
    FeatureTables tables_;
    int32_t radius_ = 0;
    std::vector<PackedLayer> layers_;
    std::vector<std::vector<int16_t>> pairs_;
    std::vector<std::vector<int32_t>> group_bias_;
};

// A row of bw blocks' logits (four a block: its top left, top right, bottom left and bottom right
// pixel) onto the block row's two pixel rows, kNoNameLogit for a block whose `candidate` byte is 0
// (every block kept without `candidate`). The plain version, and a faster one equal to it.
void SpreadBlockLogitsPlain(const int32_t* block_logits, const uint8_t* candidate, int32_t bw, int32_t* top,
                            int32_t* bottom);
void SpreadBlockLogits(const int32_t* block_logits, const uint8_t* candidate, int32_t bw, int32_t* top,
                       int32_t* bottom);

// nullptr when the weights keep the contract the kernels rely on (layer shapes, channel counts,
// shifts, and no sum that can leave int32), else what is wrong.
const char* CheckNameNetWeights(const NameNetWeights& weights);

// FNV-1a 64 of every number of the weights, as training/dump_weights.py computes it.
uint64_t NameNetHash(const NameNetWeights& weights);
