/*
 * Checks the tables of a small integer network, then evaluates it on one feature vector.
 * CheckFeatureNet follows the widths from layer to layer and stops at the first fault;
 * FeatureNetLogit tests nothing itself, so its array bounds and shifts rest on that check having
 * passed.
 */
#include "names/feature_net.h"

#include <algorithm>

const char* CheckFeatureNet(const FeatureNetWeights& net) {
    if (net.layer_count < 1 || net.layers == nullptr) return "no layers";
    if (net.inputs < 1 || net.inputs > kFeatureNetMaxWidth) return "inputs outside 1..kFeatureNetMaxWidth";
    // The width the next layer must read: the feature count at first, then each layer's outputs.
    int32_t width = net.inputs;
    for (int32_t l = 0; l < net.layer_count; ++l) {
        const FeatureNetLayer& layer = net.layers[l];
        if (layer.inputs != width) return "a layer does not read what the one before it gives";
        if (layer.outputs < 1 || layer.outputs > kFeatureNetMaxWidth) return "outputs outside 1..kFeatureNetMaxWidth";
        if (layer.shift < 0 || layer.shift > 62) return "shift outside 0..62";
        if (layer.weights == nullptr || layer.bias == nullptr) return "a layer without weights";
        width = layer.outputs;
    }
    if (width != 1) return "the last layer gives more than the logit";
    return nullptr;
}

int64_t FeatureNetLogit(const FeatureNetWeights& net, const int16_t* features) {
    // The activations of hidden layers fit in 0..255, the features in int16: int64 sums of at most
    // kFeatureNetMaxWidth products of int16 weights cannot overflow.
    int64_t a[kFeatureNetMaxWidth], next[kFeatureNetMaxWidth];
    for (int32_t i = 0; i < net.inputs; ++i) a[i] = features[i];
    for (int32_t l = 0; l < net.layer_count; ++l) {
        const FeatureNetLayer& layer = net.layers[l];
        const bool last = l + 1 == net.layer_count;
        for (int32_t o = 0; o < layer.outputs; ++o) {
            // Weights lie output by output: with 12 inputs, output 2 starts at weight 24.
            const int16_t* w = layer.weights + static_cast<int64_t>(o) * layer.inputs;
            int64_t acc = layer.bias[o];
            for (int32_t i = 0; i < layer.inputs; ++i) acc += int64_t{w[i]} * a[i];
            if (last) return acc;
            // With a shift of 4, an acc of 5000 gives 312 and is held to 255; -1 stays -1 and
            // becomes 0.
            next[o] = std::clamp<int64_t>(acc >> layer.shift, 0, 255);
        }
        // Copied only once the layer is complete, because each of its outputs reads the same old
        // activations.
        std::copy(next, next + layer.outputs, a);
    }
    return 0;  // unreachable for weights that pass CheckFeatureNet
}
