// A small fully connected network over a fixed vector of integer features: the verdict on one
// cluster of name pixels, where the cluster's counts, logits and shape tell a name from scenery
// or a cover better than any one threshold. Integer arithmetic throughout, so that the C++ and
// the training side's reference (training/feature_net_int.py) give the same logit to the last bit:
//   acc = bias[o] + sum_i weights[o][i] * a[i]      (int64; a = the features for the first layer)
//   hidden layers: a'[o] = clamp(acc >> shift, 0, 255)  (an arithmetic shift: rounds down)
//   the last layer has one output, and its acc is the logit.
// Weights are generated sources (training/dump_feature_net.py).
#pragma once

#include <cstdint>

struct FeatureNetLayer {
    int32_t inputs, outputs;
    int32_t shift;           // hidden layers only; 0 on the last
    const int16_t* weights;  // [outputs][inputs]
    const int32_t* bias;     // [outputs]
};

struct FeatureNetWeights {
    const char* version;  // the training script's version and data, for reports
    int32_t inputs;       // features per vector
    const FeatureNetLayer* layers;
    int32_t layer_count;  // the last layer has one output: the logit
    int64_t threshold;    // a vector whose logit reaches this is a yes
};

// The widest layer any weights may have: the activations live on the stack.
inline constexpr int32_t kFeatureNetMaxWidth = 64;

// Null when `net` can be evaluated (each layer reads what the one before gives, widths within
// kFeatureNetMaxWidth, shifts 0..62, one output at the end), else what is wrong with it.
const char* CheckFeatureNet(const FeatureNetWeights& net);

// The logit of `features` (net.inputs of them). `net` must pass CheckFeatureNet.
int64_t FeatureNetLogit(const FeatureNetWeights& net, const int16_t* features);

inline bool FeatureNetSays(const FeatureNetWeights& net, const int16_t* features) {
    return FeatureNetLogit(net, features) >= net.threshold;
}
