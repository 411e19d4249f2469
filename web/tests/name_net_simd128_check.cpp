// The learned name detector's SIMD128 kernels (the SSE2 kernels compiled for the page) against
// its plain kernels, bit for bit, run by Node.js on the page's WebAssembly build: the canonical
// planes of random frames of odd sizes in BT.601 and BT.709, limited and full range, then the
// network (and its candidate test) on them with the shipped weights and with random weights at
// the int32 bound, dense and sparse. Prints the first mismatch and exits with 1; 0 when every
// result agrees.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "masking/cpu_features.h"
#include "names/check_net_weights.h"
#include "names/name_features.h"
#include "names/name_net.h"

namespace {
struct Lcg {
    uint64_t state;
    uint32_t Next() {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<uint32_t>(state >> 33);
    }
    int32_t Uniform(int32_t lo, int32_t hi) { return lo + static_cast<int32_t>(Next() % uint32_t(hi - lo + 1)); }
};

// The v1 shape with random weights, most at the largest magnitude the int32 bound allows.
struct RandomWeights {
    std::vector<int8_t> lut_y, lut_uv;
    std::vector<std::vector<int16_t>> weights;
    std::vector<std::vector<int32_t>> bias;
    std::vector<NameNetLayer> layers;
    NameNetWeights table{}, ridged{};

    explicit RandomWeights(Lcg& rng) {
        for (int i = 0; i < 256 * 2; ++i) lut_y.push_back(static_cast<int8_t>(rng.Uniform(-128, 127)));
        for (int i = 0; i < 64 * 64 * 4; ++i) lut_uv.push_back(static_cast<int8_t>(rng.Uniform(-128, 127)));
        const int32_t shape[][2] = {{3, 16}, {3, 16}, {3, 16}, {3, 16}, {1, 4}};
        int32_t cin = kNameFeatures;
        for (size_t l = 0; l < 5; ++l) {
            const int32_t k = shape[l][0], cout = shape[l][1];
            const int64_t taps = int64_t{k} * k * cin, input = l == 0 ? 128 : 255;
            const int32_t top =
                static_cast<int32_t>(std::min<int64_t>(32767, ((int64_t{1} << 31) - (1 << 21)) / (taps * input)));
            std::vector<int16_t> w(static_cast<size_t>(cout * taps));
            for (int16_t& v : w) {
                const int32_t r = rng.Uniform(0, 9);
                v = static_cast<int16_t>(r < 3 ? top : r < 6 ? -top : rng.Uniform(-64, 64));
            }
            std::vector<int32_t> b(static_cast<size_t>(cout));
            for (int32_t& v : b) v = rng.Uniform(-(1 << 20), 1 << 20);
            weights.push_back(std::move(w));
            bias.push_back(std::move(b));
            layers.push_back({k, cin, cout, l == 4 ? 0 : 15, nullptr, nullptr});
            cin = cout;
        }
        for (size_t l = 0; l < layers.size(); ++l) {
            layers[l].weights = weights[l].data();
            layers[l].bias = bias[l].data();
        }
        // The 3x3 rise alone; `ridged` below adds a ridge and the spread.
        table = {"random", lut_y.data(), lut_uv.data(), layers.data(), 5, 0, 90, 20, 0, 0, 0, 0};
        ridged = table;
        ridged.ridge_reach = 3;
        ridged.ridge_min = 30;
        ridged.spread = 1;
    }
};

bool Compare(const NameNet& net, const char* weights, Lcg& rng, int32_t w, int32_t h) {
    std::vector<uint8_t> y(size_t(w) * h), u(size_t((w + 1) / 2) * ((h + 1) / 2)), v(u.size());
    for (uint8_t& p : y) p = static_cast<uint8_t>(rng.Uniform(40, 60));
    for (int s = 0; s < w * h / 20; ++s)
        y[size_t(rng.Uniform(0, w * h - 1))] = static_cast<uint8_t>(rng.Uniform(0, 1) ? 255 : rng.Uniform(0, 254));
    for (uint8_t& p : u) p = static_cast<uint8_t>(rng.Uniform(0, 255));
    for (uint8_t& p : v) p = static_cast<uint8_t>(rng.Uniform(0, 255));
    NamePlanes in;
    in.y = y.data();
    in.u = u.data();
    in.v = v.data();
    in.y_stride = w;
    in.u_stride = in.v_stride = (w + 1) / 2;
    in.width = w;
    in.height = h;
    CanonicalPlanes planes;
    for (const YcbcrCoding& coding : {kBt709Full, kBt709Limited, kBt601Full, kBt601Limited}) {
        in.coding = coding;
        CanonicalPlanes simd;
        if (!MakeCanonicalPlanes(in, planes, PlainNameKernels()) || !MakeCanonicalPlanes(in, simd, Sse2NameKernels()))
            return false;
        if (planes.y != simd.y || planes.u != simd.u || planes.v != simd.v) {
            std::printf("%dx%d, kr %.4f %s: the canonical planes differ\n", w, h, coding.kr,
                        coding.full_range ? "full" : "limited");
            return false;
        }
    }
    for (NameEvaluation e : {NameEvaluation::Everywhere, NameEvaluation::Candidates}) {
        NameLogits plain, simd;
        net.Detect(planes, plain, e, PlainNameKernels());
        net.Detect(planes, simd, e, Sse2NameKernels());
        if (plain.candidates != simd.candidates) {
            std::printf("%s weights, %dx%d: the candidates differ\n", weights, w, h);
            return false;
        }
        for (size_t i = 0; i < plain.logits.size(); ++i) {
            if (plain.logits[i] == simd.logits[i]) continue;
            std::printf("%s weights, %dx%d, %s: pixel %zu: simd128 %d, plain %d\n", weights, w, h,
                        e == NameEvaluation::Everywhere ? "dense" : "sparse", i, simd.logits[i], plain.logits[i]);
            return false;
        }
    }
    return true;
}
}  // namespace

int main() {
    Lcg rng{26};
    const RandomWeights random(rng);
    const NameNet shipped, check(kCheckNetWeights), bounded(random.table), ridged(random.ridged);
    const int32_t sizes[][2] = {{1, 1}, {3, 5}, {37, 23}, {129, 17}, {64, 64}};
    int checked = 0;
    for (const auto& size : sizes) {
        if (!Compare(shipped, "shipped", rng, size[0], size[1]) ||
            !Compare(check, "the check's", rng, size[0], size[1]) ||
            !Compare(bounded, "random", rng, size[0], size[1]) ||
            !Compare(ridged, "random, with a ridge and the spread,", rng, size[0], size[1]))
            return 1;
        checked += 4;
    }
    std::printf("name net simd128: %d frames agree with the plain kernels (selected in the page: %s)\n", checked,
                BestNameKernels().name);
    return 0;
}
