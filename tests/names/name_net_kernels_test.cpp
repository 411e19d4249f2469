// Every fast path of the detector against the plain code, bit for bit: the layer kernels on
// random rows, and whole frames of odd sizes, dense and sparse, with random networks of several
// shapes whose weights sit at the extremes the int32 bound allows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>

#include "masking/cpu_features.h"
#include "names/grown_spans.h"
#include "names/name_features.h"
#include "names/name_net.h"

namespace {
struct Shape {
    const char* name;
    struct Layer {
        int32_t k, cout;
    };
    std::vector<Layer> layers;  // the last one 1x1 with four outputs
};

const Shape kShapes[] = {
    {"v1", {{3, 16}, {3, 16}, {3, 16}, {3, 16}, {1, 4}}},
    {"mixed", {{3, 8}, {1, 24}, {3, 32}, {1, 4}}},
    {"wide", {{3, 40}, {1, 4}}},
    {"pointwise", {{1, 16}, {1, 4}}},
};

// A network of random weights: most at +-the largest magnitude the layer's int32 bound allows,
// the rest small or zero, so that sums run close to the bound and activations clamp both ways.
struct RandomNet {
    std::vector<int8_t> lut_y, lut_uv;
    std::vector<std::vector<int16_t>> weights;
    std::vector<std::vector<int32_t>> bias;
    std::vector<NameNetLayer> layers;
    NameNetWeights table{};

    RandomNet(const Shape& shape, uint32_t seed, const CandidateTest& test = {}) {
        std::mt19937 rng(seed);
        const auto uniform = [&](int32_t lo, int32_t hi) {
            return std::uniform_int_distribution<int32_t>(lo, hi)(rng);
        };
        for (int i = 0; i < 256 * 2; ++i) lut_y.push_back(static_cast<int8_t>(uniform(-128, 127)));
        for (int i = 0; i < 64 * 64 * 4; ++i) lut_uv.push_back(static_cast<int8_t>(uniform(-128, 127)));
        int32_t cin = kNameFeatures;
        for (size_t l = 0; l < shape.layers.size(); ++l) {
            const auto [k, cout] = shape.layers[l];
            const int64_t taps = int64_t{k} * k * cin, input = l == 0 ? 128 : 255;
            const int32_t b = uniform(-(1 << 20), 1 << 20);
            const int32_t top =
                static_cast<int32_t>(std::min<int64_t>(32767, ((int64_t{1} << 31) - 1 - (1 << 20)) / (taps * input)));
            std::vector<int16_t> w(size_t(cout * taps));
            for (int16_t& v : w) {
                const int32_t r = uniform(0, 9);
                v = static_cast<int16_t>(r < 3 ? top : r < 6 ? -top : r < 7 ? 0 : uniform(-64, 64));
            }
            std::vector<int32_t> bs(static_cast<size_t>(cout));
            for (int32_t& v : bs) v = uniform(-std::abs(b), std::abs(b));
            weights.push_back(std::move(w));
            bias.push_back(std::move(bs));
            // Shifts that keep hidden outputs spread over 0..255 rather than all clamped.
            const int32_t shift = l + 1 == shape.layers.size() ? 0 : std::clamp(14 + (l == 0 ? 0 : 2), 0, 31);
            layers.push_back({k, cin, cout, shift, nullptr, nullptr});
            cin = cout;
        }
        for (size_t l = 0; l < layers.size(); ++l) {
            layers[l].weights = weights[l].data();
            layers[l].bias = bias[l].data();
        }
        table = {"random",
                 lut_y.data(),
                 lut_uv.data(),
                 layers.data(),
                 static_cast<int32_t>(layers.size()),
                 0,
                 test.ymin,
                 test.cmin,
                 test.ridge_reach,
                 test.ridge_min,
                 test.spread,
                 0};
    }
};

// Every fast selection the build holds; a test of one this processor lacks is skipped, saying so.
std::vector<const NameKernelSelection*> FastSelections() {
    std::vector<const NameKernelSelection*> out;
    for (const NameKernelSelection& s : NameKernelSelections())
        if (s.features != 0) out.push_back(&s);
    return out;
}

class NameNetSelection : public testing::TestWithParam<const NameKernelSelection*> {
protected:
    void SetUp() override {
        const NameKernelSelection& s = *GetParam();
        if ((CpuFeatures() & s.features) != s.features)
            GTEST_SKIP() << "this processor lacks " << s.name << ": its kernels cannot run here";
    }
    const char* name() const { return GetParam()->name; }
    const NameKernels& fast() const { return GetParam()->kernels(); }
};

TEST(NameNetKernels, EveryBuiltSelectionRunsHere) {
    // A build for x86-64 holds SSE2 and AVX2; this machine is expected to run at least SSE2, or
    // the comparisons below would compare nothing.
    int runs = 0;
    for (const NameKernelSelection* s : FastSelections()) runs += (CpuFeatures() & s->features) == s->features;
    EXPECT_GT(runs, 0);
}

// The choice for a set of features is the last selection of the table whose features the set
// holds: for a selection's own features itself or one after it, never one needing more; a
// processor with AVX-512 VNNI but not AVX-VNNI gets the widest it runs, and AVX-VNNI only runs
// when asked for.
TEST(NameNetKernels, SelectionFollowsTheFeatures) {
    const auto selections = NameKernelSelections();
    ASSERT_GE(selections.size(), 2u);
    EXPECT_STREQ(selections[0].name, "plain");
    EXPECT_EQ(selections[0].features, 0u);
    for (size_t i = 0; i < selections.size(); ++i) {
        const NameKernelSelection& s = selections[i];
        EXPECT_STREQ(s.kernels().name, s.name);
        const NameKernels& chosen = SelectNameKernels(s.features);
        size_t at = 0;
        while (at < selections.size() && &selections[at].kernels() != &chosen) ++at;
        ASSERT_LT(at, selections.size()) << s.name;
        EXPECT_GE(at, i) << s.name;
        EXPECT_EQ(selections[at].features & ~s.features, 0u) << s.name << " chose " << chosen.name;
        for (size_t later = at + 1; later < selections.size(); ++later)
            EXPECT_NE(selections[later].features & ~s.features, 0u) << s.name << ": " << selections[later].name;
    }
    EXPECT_STREQ(SelectNameKernels(0).name, "plain");
#if defined(ORVANE_NAME_NET_HAVE_AVX2)
    EXPECT_STREQ(SelectNameKernels(CpuSse2 | CpuAvx2 | CpuAvx512 | CpuAvx512Vnni).name, "avx512_vnni");
    EXPECT_STREQ(SelectNameKernels(CpuSse2 | CpuAvx2 | CpuAvxVnni).name, "avx2");
    EXPECT_STREQ(SelectNameKernels(CpuSse2 | CpuAvx2 | CpuAvxVnni | CpuAvx512).name, "avx512");
    EXPECT_STREQ(SelectNameKernels(CpuSse2 | CpuAvxVnni | CpuAvx512 | CpuAvx512Vnni).name, "sse2");
#endif
}

TEST(NameNetKernels, RandomWeightsKeepTheContract) {
    for (const Shape& shape : kShapes) {
        RandomNet net(shape, 1);
        EXPECT_EQ(CheckNameNetWeights(net.table), nullptr) << shape.name;
    }
}

// The layer kernels alone, on rows of activations at the extremes and in between, for every
// length up to a few times the kernels' column blocks.
TEST_P(NameNetSelection, RowsMatchPlain) {
    std::mt19937 rng(7);
    for (const Shape& shape : kShapes) {
        RandomNet random(shape, 11);
        const NameNet net(random.table);
        for (size_t l = 0; l < shape.layers.size(); ++l) {
            const NameNetLayer& layer = random.layers[l];
            const bool last = l + 1 == shape.layers.size();
            const PackedLayer& p = net.packed_layers()[l];
            for (int32_t n : {1, 2, 3, 4, 5, 7, 8, 9, 13, 31}) {
                std::vector<std::vector<int16_t>> rows(size_t(layer.k));
                const int16_t lo = l == 0 ? -128 : 0, hi = l == 0 ? 127 : 255;
                for (auto& row : rows) {
                    row.resize(size_t(n + layer.k - 1) * layer.cin);
                    for (int16_t& v : row) {
                        const int r = std::uniform_int_distribution<int>(0, 3)(rng);
                        v = r == 0   ? lo
                            : r == 1 ? hi
                                     : static_cast<int16_t>(std::uniform_int_distribution<int>(lo, hi)(rng));
                    }
                }
                const int16_t* window[3] = {rows[0].data(), rows[std::min(1, layer.k - 1)].data(),
                                            rows[layer.k - 1].data()};
                if (last) {
                    std::vector<int32_t> want(size_t(n) * layer.cout);
                    LogitsRowPlain(p, window, n, want.data());
                    std::vector<int32_t> got(want.size(), 0x5A5A5A5A);
                    fast().logits_row(p, window, n, got.data());
                    EXPECT_EQ(got, want) << name() << " " << shape.name << " layer " << l << " n " << n;
                } else {
                    std::vector<int16_t> want(size_t(n) * layer.cout);
                    HiddenRowPlain(p, window, n, want.data());
                    std::vector<int16_t> got(want.size(), 0x5A5A);
                    fast().hidden_row(p, window, n, got.data());
                    EXPECT_EQ(got, want) << name() << " " << shape.name << " layer " << l << " n " << n;
                }
            }
        }
    }
}

// Planes of a frame whose lumas are flat but for scattered bright strokes and runs at 0 and 255,
// so that some blocks pass the candidate test and most do not.
struct RandomFrame {
    int32_t width, height;
    std::vector<uint8_t> y, u, v;
    CanonicalPlanes planes;

    RandomFrame(int32_t w, int32_t h, uint32_t seed, int strokes) : width(w), height(h) {
        std::mt19937 rng(seed);
        const auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
        y.assign(size_t(w) * h, 0);
        for (uint8_t& p : y) p = static_cast<uint8_t>(uniform(40, 60));
        for (int s = 0; s < strokes; ++s) {
            const int x0 = uniform(0, w - 1), y0 = uniform(0, h - 1), len = uniform(1, 6);
            const uint8_t value = static_cast<uint8_t>(uniform(0, 3) == 0 ? 255
                                                       : uniform(0, 1)    ? 0
                                                                          : uniform(100, 254));
            for (int i = 0; i < len; ++i) y[size_t(std::min(y0 + i, h - 1)) * w + x0] = value;
        }
        const int32_t cw = (w + 1) / 2, ch = (h + 1) / 2;
        u.resize(size_t(cw) * ch);
        v.resize(size_t(cw) * ch);
        for (uint8_t& p : u) p = static_cast<uint8_t>(uniform(0, 7) == 0 ? (uniform(0, 1) ? 0 : 255) : uniform(0, 255));
        for (uint8_t& p : v) p = static_cast<uint8_t>(uniform(0, 7) == 0 ? (uniform(0, 1) ? 0 : 255) : uniform(0, 255));
        NamePlanes in;
        in.y = y.data();
        in.u = u.data();
        in.v = v.data();
        in.y_stride = w;
        in.u_stride = in.v_stride = cw;
        in.width = w;
        in.height = h;
        EXPECT_TRUE(MakeCanonicalPlanes(in, planes));
    }
};

struct FrameCase {
    int32_t width, height, strokes;
};
const FrameCase kFrames[] = {{1, 1, 1},    {3, 5, 2},     {2, 18, 4},   {37, 23, 12},
                             {70, 41, 20}, {129, 17, 30}, {64, 64, 400}};

std::string FirstDifference(const NameLogits& want, const NameLogits& got) {
    if (want.logits.size() != got.logits.size()) return "sizes differ";
    for (size_t i = 0; i < want.logits.size(); ++i) {
        if (want.logits[i] == got.logits[i]) continue;
        const size_t w = 2 * size_t(want.blocks_w);
        return "pixel " + std::to_string(i % w) + ", " + std::to_string(i / w) + ": " + std::to_string(got.logits[i]) +
               ", plain " + std::to_string(want.logits[i]);
    }
    if (want.candidates != got.candidates) return "candidates differ";
    return "";
}

// The network on whole frames of one shape, dense and sparse, with the plain kernels.
struct PlainResults {
    NameLogits dense, sparse;
    NameBandCounts counts;
};

PlainResults RunPlain(const NameNet& net, const CanonicalPlanes& planes) {
    PlainResults r;
    net.Detect(planes, r.dense, NameEvaluation::Everywhere, PlainNameKernels());
    r.counts = net.Detect(planes, r.sparse, NameEvaluation::Candidates, PlainNameKernels());
    return r;
}

// The candidate tests the frames run with: the 3x3 rise alone, and with ridges of either length
// and the blocks beside a passing one.
const CandidateTest kFrameTests[] = {{90, 20, 0, 0, 0}, {90, 20, 3, 30, 1}, {60, 8, 1, 20, 0}};

std::string Describe(const CandidateTest& t) {
    return "test " + std::to_string(t.ymin) + "/" + std::to_string(t.cmin) + " ridge " + std::to_string(t.ridge_reach) +
           "/" + std::to_string(t.ridge_min) + " spread " + std::to_string(t.spread);
}

// Whole frames: the sparse detector against the dense network at candidates; bands against the
// whole frame.
TEST(NameNetFrames, SparseIsDenseAtCandidatesInAnyBands) {
    uint32_t seed = 100;
    for (const Shape& shape : kShapes) {
        for (const CandidateTest& test : kFrameTests) {
            RandomNet random(shape, seed, test);
            const NameNet net(random.table);
            for (const FrameCase& c : kFrames) {
                RandomFrame frame(c.width, c.height, ++seed, c.strokes);
                const std::string where = std::string(shape.name) + " " + std::to_string(c.width) + "x" +
                                          std::to_string(c.height) + " " + Describe(test);
                const PlainResults plain = RunPlain(net, frame.planes);
                // The sparse detector is the dense network at candidates, and "no name" elsewhere.
                NameLogits masked = plain.dense;
                for (int32_t y = 0; y < 2 * masked.blocks_h; ++y)
                    for (int32_t x = 0; x < 2 * masked.blocks_w; ++x)
                        if (!masked.candidates[size_t(y / 2) * masked.blocks_w + x / 2])
                            masked.logits[size_t(y) * 2 * masked.blocks_w + x] = kNoNameLogit;
                EXPECT_EQ(FirstDifference(masked, plain.sparse), "") << where << " sparse against dense";
                // Bands of 1, 2 and 5 rows written into one result give the whole frame's.
                for (int32_t band : {1, 2, 5}) {
                    NameLogits banded;
                    net.Prepare(frame.planes, banded);
                    NameBandCounts sum;
                    for (int32_t by = 0; by < frame.planes.blocks_h; by += band)
                        sum += net.DetectRows(frame.planes, by, by + band, banded, NameEvaluation::Candidates,
                                              SelectNameKernels(CpuFeatures()));
                    EXPECT_EQ(FirstDifference(plain.sparse, banded), "") << where << " bands of " << band;
                    EXPECT_EQ(sum.candidates, plain.counts.candidates);
                }
                if (c.strokes >= 12) {
                    EXPECT_GT(plain.counts.candidates, 0) << where;
                    EXPECT_LT(plain.counts.candidates, plain.counts.blocks) << where;
                }
            }
        }
    }
}

// Whole frames: each fast selection against the plain kernels, dense and sparse.
TEST_P(NameNetSelection, FramesMatchPlain) {
    uint32_t seed = 100;
    for (const Shape& shape : kShapes) {
        for (const CandidateTest& test : kFrameTests) {
            RandomNet random(shape, seed, test);
            const NameNet net(random.table);
            for (const FrameCase& c : kFrames) {
                RandomFrame frame(c.width, c.height, ++seed, c.strokes);
                const std::string where = std::string(shape.name) + " " + std::to_string(c.width) + "x" +
                                          std::to_string(c.height) + " " + Describe(test);
                const PlainResults plain = RunPlain(net, frame.planes);
                for (NameEvaluation e : {NameEvaluation::Everywhere, NameEvaluation::Candidates}) {
                    NameLogits got;
                    net.Detect(frame.planes, got, e, fast());
                    EXPECT_EQ(FirstDifference(e == NameEvaluation::Everywhere ? plain.dense : plain.sparse, got), "")
                        << where << " " << name() << (e == NameEvaluation::Everywhere ? " dense" : " sparse");
                }
            }
        }
    }
}

// The candidate kernels on rows of every width up to a few of their steps, with values at the
// extremes, runs of one value, thresholds at and beyond the ends of the samples' range, and
// ridges of every reach.
TEST_P(NameNetSelection, CandidatesMatchPlain) {
    std::mt19937 rng(17);
    const auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int32_t width = 2; width <= 80; width += 2) {
        std::vector<std::vector<uint8_t>> rows(2 * kLargestRidgeReach + 2, std::vector<uint8_t>(size_t(width)));
        for (auto& row : rows) {
            for (uint8_t& v : row) {
                const int r = uniform(0, 5);
                v = static_cast<uint8_t>(r == 0 ? 0 : r == 1 ? 255 : r == 2 ? 100 : uniform(0, 255));
            }
        }
        const CandidateThresholds tests[] = {{0, 0, 0, 0},
                                             {90, 20, 0, 0},
                                             {255, 1, 0, 0},
                                             {1, 255, 0, 0},
                                             {128, 128, 0, 0},
                                             {0, 0, 0, 1},
                                             {0, 0, 255, 1},
                                             {90, 8, 30, 2},
                                             {0, 0, 1, 5},
                                             {60, 10, 12, kLargestRidgeReach},
                                             {uint8_t(uniform(0, 255)), uint8_t(uniform(0, 64)),
                                              uint8_t(uniform(0, 80)), uniform(0, kLargestRidgeReach)}};
        for (const CandidateThresholds& t : tests) {
            // The block rows' lumas in the middle of the rows given, as many above and below as the test reads.
            const int32_t reach = CandidateRowReach(t);
            std::vector<const uint8_t*> pointers;
            for (int32_t k = kLargestRidgeReach - reach; k <= kLargestRidgeReach + 1 + reach; ++k)
                pointers.push_back(rows[k].data());
            std::vector<uint8_t> want(size_t(width / 2)), got(want.size(), 0x5A);
            CandidateBlocksPlain(pointers.data(), width, t, want.data());
            fast().candidate_blocks(pointers.data(), width, t, got.data());
            const std::string where = std::string(name()) + " width " + std::to_string(width) + " ymin " +
                                      std::to_string(t.ymin) + " cmin " + std::to_string(t.cmin) + " ridge " +
                                      std::to_string(t.ridge_reach) + "/" + std::to_string(t.ridge_min);
            EXPECT_EQ(got, want) << where;
            for (int32_t bx = 0; bx < width / 2; ++bx)
                EXPECT_EQ(want[bx], CandidateBlock(pointers.data(), width, bx, t))
                    << "plain, " << where << " block " << bx;
        }
    }
}

// The canonical planes with each selection's map against the plain map: every coding (and one
// far from any video's, whose coefficients may leave int16) and chroma layout, on odd sizes
// with samples at the extremes, rows long and short against the kernels' steps.
TEST_P(NameNetSelection, CanonicalPlanesMatchPlain) {
    const YcbcrCoding codings[] = {kBt601Limited, kBt601Full, kBt709Limited, kBt709Full, {0.05, 0.9, false}};
    std::mt19937 rng(23);
    const auto sample = [&] {
        const int r = std::uniform_int_distribution<int>(0, 5)(rng);
        return static_cast<uint8_t>(r == 0 ? 0 : r == 1 ? 255 : std::uniform_int_distribution<int>(0, 255)(rng));
    };
    for (auto [width, height] : {std::pair{1, 1}, {3, 3}, {15, 4}, {33, 7}, {64, 2}, {97, 5}}) {
        for (int32_t sx = 0; sx <= 1; ++sx) {
            for (int32_t sy = 0; sy <= 1; ++sy) {
                const int32_t cw = (width + sx) >> sx, ch = (height + sy) >> sy;
                std::vector<uint8_t> y(size_t(width) * height), u(size_t(cw) * ch), v(u.size());
                for (auto* plane : {&y, &u, &v})
                    for (uint8_t& p : *plane) p = sample();
                for (const YcbcrCoding& coding : codings) {
                    NamePlanes in;
                    in.y = y.data();
                    in.u = u.data();
                    in.v = v.data();
                    in.y_stride = width;
                    in.u_stride = in.v_stride = cw;
                    in.width = width;
                    in.height = height;
                    in.chroma_shift_x = sx;
                    in.chroma_shift_y = sy;
                    in.coding = coding;
                    CanonicalPlanes want, got;
                    ASSERT_TRUE(MakeCanonicalPlanes(in, want, PlainNameKernels()));
                    ASSERT_TRUE(MakeCanonicalPlanes(in, got, fast()));
                    const std::string where = std::string(name()) + " " + std::to_string(width) + "x" +
                                              std::to_string(height) + " shifts " + std::to_string(sx) +
                                              std::to_string(sy) + " kr " + std::to_string(coding.kr) +
                                              (coding.full_range ? " full" : " limited");
                    EXPECT_EQ(got.y, want.y) << where;
                    EXPECT_EQ(got.u, want.u) << where;
                    EXPECT_EQ(got.v, want.v) << where;
                }
            }
        }
    }
}

// The features through the tables against the plain features, on frames of odd sizes with
// chroma at the extremes, for every padding up to 4 and ranges that start and end in it.
TEST(NameNetFeatures, TabledMatchPlain) {
    RandomNet random(kShapes[0], 3);
    const FeatureTables tables(random.table);
    for (const FrameCase& c : kFrames) {
        RandomFrame frame(c.width, c.height, 40 + c.width, c.strokes);
        const CanonicalPlanes& p = frame.planes;
        for (int32_t pad = 0; pad <= 4; ++pad) {
            const int32_t width = p.blocks_w + 2 * pad;
            for (auto [i0, i1] : {std::pair{0, width}, {1, width - 1}, {pad, pad + 1}, {width / 2, width}}) {
                if (i0 >= i1) continue;
                for (int32_t by = -pad; by < p.blocks_h + pad; ++by) {
                    std::vector<int16_t> want(size_t(width) * kNameFeatures, 0x5A5A), got(want);
                    BlockFeaturesRow(random.table, p, by, pad, i0, i1, want.data());
                    TabledFeaturesRow(tables, p, by, pad, i0, i1, got.data());
                    EXPECT_EQ(got, want) << c.width << "x" << c.height << " pad " << pad << " row " << by << " columns "
                                         << i0 << ".." << i1;
                }
            }
        }
    }
}

// The candidate test as the contract words it, pixel by pixel, against CandidateRows with the
// plain kernels and the processor's best, in bands: thresholds beyond the samples' range, ridges
// short and long, with and without the spread.
TEST(NameNetCandidates, RowsMatchTheDefinition) {
    const CandidateTest tests[] = {{90, 20, 0, 0, 0}, {-5, -5, 0, 0, 0}, {256, 0, 0, 0, 0}, {0, 256, 0, 0, 0},
                                   {0, 0, 0, 0, 0},   {90, 20, 0, 0, 1}, {60, 8, 1, 20, 0}, {60, 8, 3, 30, 1},
                                   {0, 0, 8, 0, 0},   {0, 0, 2, 256, 0}, {100, 4, 5, -3, 1}};
    for (const NameKernels* kernels : {&PlainNameKernels(), &BestNameKernels()})
        for (const CandidateTest& test : tests)
            for (const FrameCase& c : kFrames) {
                RandomFrame frame(c.width, c.height, 5 + c.width, c.strokes);
                const CanonicalPlanes& p = frame.planes;
                const int32_t w = 2 * p.blocks_w, h = 2 * p.blocks_h;
                const auto luma = [&](int32_t x, int32_t y) {
                    return int32_t{p.y_row(std::clamp(y, 0, h - 1))[std::clamp(x, 0, w - 1)]};
                };
                const auto passes = [&](int32_t x, int32_t y) {
                    const int32_t value = luma(x, y);
                    int32_t low = 255;
                    for (int32_t dy = -1; dy <= 1; ++dy)
                        for (int32_t dx = -1; dx <= 1; ++dx) low = std::min(low, luma(x + dx, y + dy));
                    if (value < test.ymin || value - low < test.cmin) return false;
                    if (test.ridge_reach == 0) return true;
                    const int32_t rise = std::max(test.ridge_min, 0);
                    if (rise > 255) return false;
                    int32_t sides[4] = {255, 255, 255, 255};  // left, right, up, down
                    for (int32_t d = 1; d <= test.ridge_reach; ++d) {
                        sides[0] = std::min(sides[0], luma(x - d, y));
                        sides[1] = std::min(sides[1], luma(x + d, y));
                        sides[2] = std::min(sides[2], luma(x, y - d));
                        sides[3] = std::min(sides[3], luma(x, y + d));
                    }
                    return value - std::max(sides[0], sides[1]) >= rise || value - std::max(sides[2], sides[3]) >= rise;
                };
                const auto own = [&](int32_t bx, int32_t by) {
                    bool any = false;
                    for (int32_t q = 0; q < 4; ++q) any = any || passes(2 * bx + (q & 1), 2 * by + (q >> 1));
                    return any;
                };
                std::vector<uint8_t> want(size_t(p.blocks_w) * p.blocks_h);
                int32_t want_count = 0;
                for (int32_t by = 0; by < p.blocks_h; ++by)
                    for (int32_t bx = 0; bx < p.blocks_w; ++bx) {
                        bool candidate = false;
                        for (int32_t dy = -test.spread; dy <= test.spread; ++dy)
                            for (int32_t dx = -test.spread; dx <= test.spread; ++dx) {
                                const int32_t x = bx + dx, y = by + dy;
                                if (x >= 0 && x < p.blocks_w && y >= 0 && y < p.blocks_h)
                                    candidate = candidate || own(x, y);
                            }
                        want[size_t(by) * p.blocks_w + bx] = candidate;
                        want_count += candidate;
                    }
                for (int32_t band : {1, 3, p.blocks_h}) {
                    std::vector<uint8_t> got(want.size(), 0x5A);
                    int32_t count = 0;
                    for (int32_t by = 0; by < p.blocks_h; by += band)
                        count += CandidateRows(p, by, by + band, test, got.data() + size_t(by) * p.blocks_w, *kernels);
                    EXPECT_EQ(got, want) << kernels->name << " " << c.width << "x" << c.height << " " << Describe(test)
                                         << " bands of " << band;
                    EXPECT_EQ(count, want_count);
                }
            }
}

// The block logits onto their pixel rows, against the plain loop: rows of every width up to a
// few words, with no candidate, all, runs of them and scattered ones (some not 1 but set), and
// with every block kept; nothing written past the row.
TEST(NameNetLogits, SpreadMatchesPlain) {
    std::mt19937 random(17);
    constexpr int32_t kGuard = 4, kGuardValue = 0x5EED;
    for (int32_t bw = 0; bw <= 40; ++bw)
        for (int kind = 0; kind < 5; ++kind) {
            std::vector<int32_t> blocks(size_t(4) * bw);
            for (auto& v : blocks) v = static_cast<int32_t>(random());
            std::vector<uint8_t> candidate(static_cast<size_t>(bw));
            for (int32_t x = 0; x < bw; ++x) {
                const bool in_run = x >= bw / 4 && x < 3 * bw / 4;
                candidate[x] = kind == 0   ? 0
                               : kind == 1 ? 1
                               : kind == 2 ? uint8_t{in_run}
                                           : (random() % 3 == 0 ? static_cast<uint8_t>(1 + random() % 2) : 0);
            }
            const uint8_t* kept = kind == 4 ? nullptr : candidate.data();
            std::vector<int32_t> want(size_t(4) * bw + 2 * kGuard, kGuardValue), got = want;
            int32_t* want_bottom = want.data() + 2 * bw + kGuard;
            int32_t* got_bottom = got.data() + 2 * bw + kGuard;
            SpreadBlockLogitsPlain(blocks.data(), kept, bw, want.data(), want_bottom);
            SpreadBlockLogits(blocks.data(), kept, bw, got.data(), got_bottom);
            ASSERT_EQ(got, want) << bw << " blocks, kind " << kind;
            for (int32_t x = 0; x < bw; ++x) {
                const bool keep = !kept || kept[x];
                ASSERT_EQ(want[2 * x + 1], keep ? blocks[4 * x + 1] : kNoNameLogit) << bw << " blocks, block " << x;
                ASSERT_EQ(want_bottom[2 * x], keep ? blocks[4 * x + 2] : kNoNameLogit) << bw << " blocks, block " << x;
            }
        }
}

// The runs to evaluate, word by word against bit search by bit search: rows of none to a few
// words, empty, full, runs across words and ending at a word's last bit, scattered bits, gaps
// on both sides of kSpanGap, for several reaches.
TEST(NameNetSpans, GrownSpansMatchPlain) {
    std::mt19937 random(29);
    std::vector<BlockSpan> want, got;
    for (int32_t words = 0; words <= 4; ++words)
        for (int kind = 0; kind < 6; ++kind)
            for (int round = 0; round < 40; ++round) {
                std::vector<uint64_t> bits(static_cast<size_t>(words));
                const int32_t n = words * 64;
                const auto set = [&](int32_t x) { bits[size_t(x / 64)] |= uint64_t{1} << (x % 64); };
                if (n > 0) {
                    if (kind == 1)
                        for (int32_t x = 0; x < n; ++x) set(x);
                    for (int runs = kind == 2 ? 3 : 0; runs > 0; --runs) {
                        const int32_t a = static_cast<int32_t>(random() % n),
                                      len = 1 + static_cast<int32_t>(random() % 80);
                        for (int32_t x = a; x < std::min(n, a + len); ++x) set(x);
                    }
                    if (kind == 3)
                        for (int32_t x = 0; x < n; ++x)
                            if (random() % 9 == 0) set(x);
                    if (kind == 4)  // runs ending at a word's last bit and starting at the next word's first
                        for (int32_t w = 0; w < words; ++w) bits[size_t(w)] |= random() % 2 ? 0xFFull << 56 : 0x3ull;
                    if (kind == 5)  // single bits kSpanGap - 1 .. kSpanGap + 1 apart
                        for (int32_t x = static_cast<int32_t>(random() % 5); x < n;
                             x += kSpanGap + static_cast<int32_t>(random() % 3) - 1)
                            set(x);
                }
                for (const int32_t grow : {0, 1, 4}) {
                    GrownSpansPlain(bits.data(), words, grow, want);
                    GrownSpans(bits.data(), words, grow, got);
                    ASSERT_EQ(got.size(), want.size()) << words << " words, kind " << kind << ", grow " << grow;
                    for (size_t i = 0; i < want.size(); ++i) {
                        ASSERT_EQ(got[i].begin, want[i].begin) << words << " words, kind " << kind << ", run " << i;
                        ASSERT_EQ(got[i].end, want[i].end) << words << " words, kind " << kind << ", run " << i;
                    }
                }
            }
    // A hand-made row: bits 3-5 and 70, grown by 2: columns 3 .. 9 and 70 .. 74.
    std::vector<uint64_t> row = {uint64_t{0x38}, uint64_t{1} << 6};
    GrownSpans(row.data(), 2, 2, got);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].begin, 3);
    EXPECT_EQ(got[0].end, 10);
    EXPECT_EQ(got[1].begin, 70);
    EXPECT_EQ(got[1].end, 75);
}

INSTANTIATE_TEST_SUITE_P(Kernels, NameNetSelection, testing::ValuesIn(FastSelections()),
                         [](const testing::TestParamInfo<const NameKernelSelection*>& p) { return p.param->name; });
}  // namespace
