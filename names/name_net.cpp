#include "names/name_net.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

#include "names/grown_spans.h"
#include "names/name_features.h"

namespace {
using Span = BlockSpan;

// A row of blocks as bits, 64 to a word, so that the union of a few rows and its runs cost a few
// words rather than a pass over every block.
constexpr int32_t kWordBits = 64;
int32_t WordsFor(int32_t blocks) { return (blocks + kWordBits - 1) / kWordBits; }

void PackBits(const uint8_t* flags, int32_t n, uint64_t* bits) {
    std::fill_n(bits, WordsFor(n), uint64_t{0});
    for (int32_t x = 0; x < n; ++x) bits[x / kWordBits] |= uint64_t{flags[x] != 0} << (x % kWordBits);
}

// One layer's rows in a ring of four: enough for a 3x3 window while the next row is made.
struct RowRing {
    int32_t width = 0, channels = 0;
    std::vector<int16_t> data;
    int16_t* Row(int32_t row) { return data.data() + size_t(row & 3) * width * channels; }
};
}  // namespace

void SpreadBlockLogitsPlain(const int32_t* block_logits, const uint8_t* candidate, int32_t bw, int32_t* top,
                            int32_t* bottom) {
    for (int32_t x = 0; x < bw; ++x) {
        const bool keep = !candidate || candidate[x];
        const int32_t* b = block_logits + size_t(x) * 4;
        top[2 * x] = keep ? b[0] : kNoNameLogit;
        top[2 * x + 1] = keep ? b[1] : kNoNameLogit;
        bottom[2 * x] = keep ? b[2] : kNoNameLogit;
        bottom[2 * x + 1] = keep ? b[3] : kNoNameLogit;
    }
}

void SpreadBlockLogits(const int32_t* block_logits, const uint8_t* candidate, int32_t bw, int32_t* top,
                       int32_t* bottom) {
    // Candidates lie together (names) or not at all (most ground): eight blocks a look, filled
    // or copied whole when all eight agree.
    constexpr uint64_t kAllKept = 0x0101010101010101ull;
    int32_t x = 0;
    for (; candidate && x + 8 <= bw; x += 8) {
        uint64_t word;
        std::memcpy(&word, candidate + x, 8);
        if (word == 0) {
            std::fill_n(top + 2 * x, 16, kNoNameLogit);
            std::fill_n(bottom + 2 * x, 16, kNoNameLogit);
        } else if (word == kAllKept) {
            for (int32_t i = x; i < x + 8; ++i) {
                std::memcpy(top + 2 * i, block_logits + size_t(i) * 4, 2 * sizeof(int32_t));
                std::memcpy(bottom + 2 * i, block_logits + size_t(i) * 4 + 2, 2 * sizeof(int32_t));
            }
        } else {
            // Mixed: each block's logits or "no name" chosen by a mask, without a branch to miss.
            for (int32_t i = x; i < x + 8; ++i) {
                const int32_t keep = -static_cast<int32_t>(candidate[i] != 0);
                const int32_t* b = block_logits + size_t(i) * 4;
                top[2 * i] = (b[0] & keep) | (kNoNameLogit & ~keep);
                top[2 * i + 1] = (b[1] & keep) | (kNoNameLogit & ~keep);
                bottom[2 * i] = (b[2] & keep) | (kNoNameLogit & ~keep);
                bottom[2 * i + 1] = (b[3] & keep) | (kNoNameLogit & ~keep);
            }
        }
    }
    SpreadBlockLogitsPlain(block_logits + size_t(x) * 4, candidate ? candidate + x : nullptr, bw - x, top + 2 * x,
                           bottom + 2 * x);
}

const char* CheckNameNetWeights(const NameNetWeights& w) {
    if (w.layer_count < 1 || w.layers == nullptr || w.lut_y == nullptr || w.lut_uv == nullptr) return "no layers";
    int32_t cin = kNameFeatures;
    for (int32_t l = 0; l < w.layer_count; ++l) {
        const NameNetLayer& layer = w.layers[l];
        const bool last = l + 1 == w.layer_count;
        if (layer.cin != cin) return "a layer's input channels differ from the outputs of the one before";
        if (layer.k != 1 && layer.k != 3) return "a kernel is neither 1x1 nor 3x3";
        if (layer.cin % 2 || layer.cout % 2 || layer.cout <= 0) return "channel counts must be even";
        if (!last && layer.cout % 8) return "hidden layers' widths must be multiples of 8";
        if (layer.shift < 0 || layer.shift > 31) return "a shift lies outside 0..31";
        const int64_t largest_input = l == 0 ? 128 : 255;
        const int32_t taps = layer.k * layer.k * layer.cin;
        for (int32_t co = 0; co < layer.cout; ++co) {
            int64_t bound = std::llabs(layer.bias[co]);
            for (int32_t t = 0; t < taps; ++t) bound += std::llabs(layer.weights[co * taps + t]) * largest_input;
            if (bound >= (int64_t{1} << 31)) return "a layer's sum can leave int32";
        }
        cin = layer.cout;
    }
    if (w.ridge_reach < 0 || w.ridge_reach > kLargestRidgeReach) return "the ridge's reach lies outside 0..8";
    if (w.ridge_min < 0 || w.ridge_min > 255) return "the ridge's least rise lies outside 0..255";
    if (w.spread != 0 && w.spread != 1) return "the candidates' spread is neither 0 nor 1";
    const NameNetLayer& last = w.layers[w.layer_count - 1];
    if (last.k != 1 || last.cout != 4) return "the last layer must be 1x1 with four outputs";
    return nullptr;
}

uint64_t NameNetHash(const NameNetWeights& w) {
    uint64_t h = 0xCBF29CE484222325ull;
    const auto add = [&h](int32_t v) {
        const uint32_t u = static_cast<uint32_t>(v);
        for (int b = 0; b < 4; ++b) h = (h ^ ((u >> (8 * b)) & 0xFF)) * 0x100000001B3ull;
    };
    for (int i = 0; i < 256 * 2; ++i) add(w.lut_y[i]);
    for (int i = 0; i < 64 * 64 * 4; ++i) add(w.lut_uv[i]);
    for (int32_t l = 0; l < w.layer_count; ++l) {
        const NameNetLayer& layer = w.layers[l];
        for (int32_t v : {layer.k, layer.cin, layer.cout, layer.shift}) add(v);
        for (int32_t i = 0; i < layer.cout * layer.k * layer.k * layer.cin; ++i) add(layer.weights[i]);
        for (int32_t i = 0; i < layer.cout; ++i) add(layer.bias[i]);
    }
    for (int32_t v : {w.threshold, w.ymin, w.cmin, w.ridge_reach, w.ridge_min, w.spread}) add(v);
    return h;
}

NameNet::NameNet(const NameNetWeights& weights) : weights_(&weights), tables_(weights) {
    const int32_t count = weights.layer_count;
    layers_.resize(size_t(count));
    pairs_.resize(size_t(count));
    group_bias_.resize(size_t(count));
    for (int32_t l = 0; l < count; ++l) {
        const NameNetLayer& src = weights.layers[l];
        const int32_t taps = src.k * src.k, pairs = src.cin / 2, groups = (src.cout + 7) / 8;
        radius_ += (src.k - 1) / 2;
        std::vector<int16_t>& packed = pairs_[l];
        packed.assign(size_t(taps) * pairs * groups * 16, 0);
        for (int32_t co = 0; co < src.cout; ++co)
            for (int32_t t = 0; t < taps; ++t)
                for (int32_t ci = 0; ci < src.cin; ++ci)
                    packed[((size_t(t) * pairs + ci / 2) * groups + co / 8) * 16 + 2 * (co % 8) + ci % 2] =
                        src.weights[(size_t(co) * taps + t) * src.cin + ci];
        group_bias_[l].assign(size_t(groups) * 8, 0);
        std::copy(src.bias, src.bias + src.cout, group_bias_[l].begin());
        layers_[l] = {
            src.k, src.cin, src.cout, src.shift, src.weights, src.bias, groups, packed.data(), group_bias_[l].data()};
    }
}

void NameNet::Prepare(const CanonicalPlanes& planes, NameLogits& out) const {
    out.blocks_w = planes.blocks_w;
    out.blocks_h = planes.blocks_h;
    out.logits.assign(size_t(4) * planes.blocks_w * planes.blocks_h, kNoNameLogit);
    out.candidates.assign(size_t(planes.blocks_w) * planes.blocks_h, 0);
}

NameBandCounts NameNet::Detect(const CanonicalPlanes& planes, NameLogits& out, NameEvaluation evaluation,
                               const NameKernels& kernels) const {
    Prepare(planes, out);
    return DetectRows(planes, 0, planes.blocks_h, out, evaluation, kernels);
}

// The layers run row by row down the band, each layer's rows in a ring of four, so that a band
// needs a few rows of scratch whatever its height. Layer l's rows reach `grow[l]` blocks beyond
// the band on every side (what the later layers still see); its row j at column c is block
// (c - grow[l], j), rows and columns outside the frame made from the features' padding.
NameBandCounts NameNet::DetectRows(const CanonicalPlanes& planes, int32_t by0, int32_t by1, NameLogits& out,
                                   NameEvaluation evaluation, const NameKernels& kernels) const {
    NameBandCounts counts;
    by0 = std::max(by0, 0);
    by1 = std::min(by1, planes.blocks_h);
    if (by0 >= by1) return counts;
    const int32_t bw = planes.blocks_w;
    const int32_t depth = static_cast<int32_t>(layers_.size());
    const bool everywhere = evaluation == NameEvaluation::Everywhere;
    counts.blocks = int64_t{by1 - by0} * bw;

    // The band's candidates, per row whether it has any, and each row as bits.
    uint8_t* band_candidates = out.candidates.data() + size_t(by0) * bw;
    const int32_t words = WordsFor(bw);
    std::vector<uint8_t> row_has(static_cast<size_t>(by1 - by0));
    std::vector<uint64_t> row_bits(size_t(by1 - by0) * words);
    counts.candidates = CandidateRows(planes, by0, by1, CandidateTestOf(*weights_), band_candidates, kernels);
    for (int32_t by = by0; by < by1; ++by) {
        const uint8_t* c = band_candidates + size_t(by - by0) * bw;
        row_has[by - by0] = std::find(c, c + bw, uint8_t{1}) != c + bw;
        if (row_has[by - by0]) PackBits(c, bw, row_bits.data() + size_t(by - by0) * words);
    }

    // grow[0] is the features', grow[l + 1] the output of layer l's.
    std::vector<int32_t> grow(size_t(depth) + 1);
    grow[0] = radius_;
    for (int32_t l = 0; l < depth; ++l) grow[l + 1] = grow[l] - (layers_[l].k - 1) / 2;
    std::vector<RowRing> rings(static_cast<size_t>(depth));  // the features and every hidden layer's outputs
    for (int32_t l = 0; l < depth; ++l) {
        rings[l].width = bw + 2 * grow[l];
        rings[l].channels = layers_[l].cin;
        rings[l].data.assign(size_t(4) * rings[l].width * rings[l].channels, 0);
    }
    std::vector<int32_t> next(size_t(depth) + 1);  // the next row each stage makes
    for (int32_t l = 0; l <= depth; ++l) next[l] = by0 - grow[l];
    std::vector<int32_t> logit_row(size_t(bw) * 4);
    std::vector<uint64_t> any(static_cast<size_t>(words));
    std::vector<Span> spans;
    const int16_t* window[3];

    // The columns stage l evaluates on row j: all of them, or those within grow[l] blocks of a
    // candidate of the band's rows within grow[l] of j.
    const auto spans_for = [&](int32_t l, int32_t j) {
        spans.clear();
        const int32_t width = bw + 2 * grow[l];
        if (everywhere) {
            spans.push_back({0, width});
            return;
        }
        const int32_t r0 = std::max(by0, j - grow[l]), r1 = std::min(by1 - 1, j + grow[l]);
        bool seen = false;
        for (int32_t r = r0; r <= r1; ++r) {
            if (!row_has[r - by0]) continue;
            const uint64_t* c = row_bits.data() + size_t(r - by0) * words;
            if (!seen) {
                std::copy_n(c, words, any.data());
                seen = true;
            } else {
                for (int32_t w = 0; w < words; ++w) any[w] |= c[w];
            }
        }
        if (seen) GrownSpans(any.data(), words, grow[l], spans);
    };

    // Makes rows up to `j` of stage l (0: the features; l: layer l - 1's outputs).
    const auto make = [&](auto& self, int32_t l, int32_t j) -> void {
        for (; next[l] <= j; ++next[l]) {
            const int32_t row = next[l];
            if (l > 0) self(self, l - 1, row + (layers_[l - 1].k - 1) / 2);
            spans_for(l, row);
            for (const Span& s : spans) {
                counts.evaluated += s.end - s.begin;
                if (l == 0) {
                    TabledFeaturesRow(tables_, planes, row, radius_, s.begin, s.end, rings[0].Row(row));
                    continue;
                }
                const PackedLayer& layer = layers_[l - 1];
                RowRing& in = rings[l - 1];
                const int32_t r = (layer.k - 1) / 2;
                for (int32_t ky = 0; ky < layer.k; ++ky)
                    window[ky] = in.Row(row - r + ky) + size_t(s.begin) * in.channels;
                if (l < depth) {
                    kernels.hidden_row(layer, window, s.end - s.begin,
                                       rings[l].Row(row) + size_t(s.begin) * layer.cout);
                } else {
                    kernels.logits_row(layer, window, s.end - s.begin, logit_row.data() + size_t(s.begin) * 4);
                }
            }
            if (l < depth) continue;
            // The logits of the row's blocks to their four pixels.
            const uint8_t* candidate = band_candidates + size_t(row - by0) * bw;
            int32_t* top = out.logits.data() + size_t(2 * row) * 2 * bw;
            int32_t* bottom = top + 2 * bw;
            if (!everywhere && !row_has[row - by0]) {
                std::fill_n(top, 4 * size_t(bw), kNoNameLogit);
                continue;
            }
            SpreadBlockLogits(logit_row.data(), everywhere ? nullptr : candidate, bw, top, bottom);
        }
    };
    for (int32_t j = by0; j < by1; ++j) make(make, depth, j);
    return counts;
}
