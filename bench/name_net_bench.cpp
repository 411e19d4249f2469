// The learned name detector on one 1920x1080 4:2:0 frame per scene, in one thread: the network
// at every block (dense) and the detector proper (the cascade's candidates, sparse), with each
// kernel selection the processor runs. Counters: ns per block of the frame, the candidates'
// share of the blocks, and the blocks each layer was evaluated at per block of the frame.
//   build/native/bench/orvane_name_net_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "masking/cpu_features.h"
#include "names/name_net.h"

namespace {
constexpr int32_t kWidth = 1920, kHeight = 1080;

enum class Ground { Textured, Plain };

// A game-like frame: grass of light blades on dark smoothed noise, or a smooth sky, with white names in
// a dark outline placed over it on a grid of 240 x 90 pixels.
struct Frame {
    std::vector<uint8_t> y, u, v;
    CanonicalPlanes planes;

    explicit Frame(Ground ground) {
        std::mt19937 rng(2024);
        y.resize(size_t(kWidth) * kHeight);
        u.resize(size_t(kWidth / 2) * (kHeight / 2));
        v.resize(u.size());
        // The ground: noise smoothed over 3x3 (as an encoder leaves grass), or a vertical gradient.
        std::normal_distribution<double> noise(0.0, 24.0);
        std::vector<double> n(size_t(kWidth) * kHeight);
        for (double& d : n) d = noise(rng);
        for (int32_t r = 0; r < kHeight; ++r)
            for (int32_t x = 0; x < kWidth; ++x) {
                double sum = 0.0;
                for (int32_t dy = -1; dy <= 1; ++dy)
                    for (int32_t dx = -1; dx <= 1; ++dx)
                        sum +=
                            n[size_t(std::clamp(r + dy, 0, kHeight - 1)) * kWidth + std::clamp(x + dx, 0, kWidth - 1)];
                const double base = ground == Ground::Textured ? 85.0 + sum / 9.0 : 150.0 - 50.0 * r / kHeight;
                y[size_t(r) * kWidth + x] = static_cast<uint8_t>(std::clamp(base, 0.0, 255.0));
            }
        if (ground == Ground::Textured) {
            // Blades: short light strokes, one to two pixels wide, as grass renders.
            std::uniform_int_distribution<int32_t> px(0, kWidth - 2), py(0, kHeight - 6), len(2, 6), light(110, 190);
            for (int i = 0; i < kWidth * kHeight / 40; ++i) {
                const int32_t x = px(rng), y0 = py(rng), n = len(rng);
                const uint8_t value = static_cast<uint8_t>(light(rng));
                for (int32_t k = 0; k < n; ++k) y[size_t(y0 + k) * kWidth + x] = value;
            }
        }
        for (size_t i = 0; i < u.size(); ++i) {
            u[i] = ground == Ground::Textured ? 110 : 150;
            v[i] = ground == Ground::Textured ? 115 : 120;
        }
        // Names: rows of letter-like bars 2 px wide, 12 px tall, in a 1 px dark outline.
        for (int32_t ny = 40; ny + 14 < kHeight; ny += 90)
            for (int32_t nx = 30; nx + 80 < kWidth; nx += 240)
                for (int32_t letter = 0; letter < 8; ++letter) {
                    const int32_t lx = nx + letter * 9;
                    for (int32_t r = ny - 1; r <= ny + 12; ++r)
                        for (int32_t x = lx - 1; x <= lx + 6; ++x) {
                            const bool stroke = r >= ny && r < ny + 12 && x >= lx && x < lx + 6 &&
                                                (x < lx + 2 || r < ny + 2 || (letter & 1 ? r >= ny + 10 : x >= lx + 4));
                            uint8_t& p = y[size_t(r) * kWidth + x];
                            p = stroke ? 235 : std::min<uint8_t>(p, 20);
                        }
                }
        NamePlanes in;
        in.y = y.data();
        in.u = u.data();
        in.v = v.data();
        in.y_stride = kWidth;
        in.u_stride = in.v_stride = kWidth / 2;
        in.width = kWidth;
        in.height = kHeight;
        MakeCanonicalPlanes(in, planes);
    }
};

const Frame& FrameOf(Ground ground) {
    static const Frame textured(Ground::Textured), plain(Ground::Plain);
    return ground == Ground::Textured ? textured : plain;
}

void Detect(benchmark::State& state, Ground ground, NameEvaluation evaluation, const NameKernelSelection* selection) {
    if ((CpuFeatures() & selection->features) != selection->features) {
        state.SkipWithError("the processor lacks the selection's instructions");
        return;
    }
    const Frame& frame = FrameOf(ground);
    const NameNet net;
    NameLogits logits;
    NameBandCounts counts;
    for (auto _ : state) {
        counts = net.Detect(frame.planes, logits, evaluation, selection->kernels());
        benchmark::DoNotOptimize(logits.logits.data());
    }
    const double blocks = static_cast<double>(counts.blocks);
    state.counters["ns_per_block"] =
        benchmark::Counter(blocks * 1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["candidates"] = static_cast<double>(counts.candidates) / blocks;
    state.counters["evaluated"] = static_cast<double>(counts.evaluated) / blocks;
}

void CanonicalPlanesOf(benchmark::State& state, YcbcrCoding coding, const NameKernelSelection* selection) {
    if ((CpuFeatures() & selection->features) != selection->features) {
        state.SkipWithError("the processor lacks the selection's instructions");
        return;
    }
    const Frame& frame = FrameOf(Ground::Textured);
    NamePlanes in;
    in.y = frame.y.data();
    in.u = frame.u.data();
    in.v = frame.v.data();
    in.y_stride = kWidth;
    in.u_stride = in.v_stride = kWidth / 2;
    in.width = kWidth;
    in.height = kHeight;
    in.coding = coding;
    CanonicalPlanes planes;
    for (auto _ : state) {
        MakeCanonicalPlanes(in, planes, selection->kernels());
        benchmark::DoNotOptimize(planes.y.data());
    }
}

[[maybe_unused]] const bool registered = [] {
    for (const NameKernelSelection& s : NameKernelSelections()) {
        for (auto [ground, ground_name] :
             {std::pair{Ground::Textured, "textured"}, std::pair{Ground::Plain, "plain"}}) {
            for (auto [evaluation, name] :
                 {std::pair{NameEvaluation::Everywhere, "dense"}, std::pair{NameEvaluation::Candidates, "sparse"}}) {
                benchmark::RegisterBenchmark(
                    (std::string("NameNet/") + name + "/" + s.name + "/" + ground_name).c_str(), Detect, ground,
                    evaluation, &s)
                    ->Unit(benchmark::kMillisecond)
                    ->MeasureProcessCPUTime()
                    ->UseRealTime();
            }
        }
    }
    for (const NameKernelSelection& s : NameKernelSelections()) {
        for (auto [coding, name] :
             {std::pair{kBt601Limited, "bt601_limited"}, std::pair{kBt709Limited, "bt709_limited"}})
            benchmark::RegisterBenchmark((std::string("CanonicalPlanes/") + name + "/" + s.name).c_str(),
                                         CanonicalPlanesOf, coding, &s)
                ->Unit(benchmark::kMillisecond)
                ->MeasureProcessCPUTime()
                ->UseRealTime();
    }
    return true;
}();
}  // namespace

BENCHMARK_MAIN();
