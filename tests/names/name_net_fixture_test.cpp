// The C++ detector against the numpy integer reference (training/name_net_int.py) on the
// committed fixtures, with every kernel selection this processor runs: the masking network's and
// the check's, each with fixtures made from its own weights.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <tuple>

#include "masking/cpu_features.h"
#include "names/check_net_weights.h"
#include "names/learned_classes.h"
#include "names/name_net.h"
#include "names/name_suspects.h"
#include "tests/names/name_fixture.h"

namespace {
struct ShippedNet {
    const char* name;
    const NameNetWeights* weights;
    const char* fixtures;  // the folder under tests/names/fixtures its fixtures are in
    int32_t radius;
    const char* source;
};

// The test names carry the network's name; its fields are no use in a failure's message.
void PrintTo(const ShippedNet& net, std::ostream* os) { *os << net.name; }

const ShippedNet kShippedNets[] = {
    {"masking", &kNameNetWeights, "", 5, "names/name_net_weights.cpp (make train)"},
    {"check", &kCheckNetWeights, "check_net/", 4, "names/check_net_weights.cpp (make check-net)"},
};

TEST(NameNetWeights, ShippedTablesKeepTheContract) {
    for (const ShippedNet& shipped : kShippedNets) {
        SCOPED_TRACE(shipped.name);
        const NameNetWeights& w = *shipped.weights;
        EXPECT_EQ(CheckNameNetWeights(w), nullptr) << CheckNameNetWeights(w);
        EXPECT_EQ(NameNetHash(w), w.hash)
            << shipped.source << " was edited by hand, or dump_weights.py and NameNetHash disagree";
        EXPECT_EQ(NameNet(w).radius(), shipped.radius);
    }
}

// Masking and the preview read the masking network; the check keeps its own, which its rule's
// margins were chosen on.
TEST(NameNetWeights, EachUserHasItsNetwork) {
    EXPECT_NE(kNameNetWeights.hash, kCheckNetWeights.hash);
    EXPECT_EQ(&NameNet().weights(), &kNameNetWeights);
    EXPECT_EQ(&LearnedClasses().net().weights(), &kNameNetWeights);
    EXPECT_EQ(&NameSuspects().net().weights(), &kCheckNetWeights);
    EXPECT_EQ(&NameSuspects(SuspectRule{}, kNameNetWeights).net().weights(), &kNameNetWeights);
}

class NameNetFixture : public testing::TestWithParam<std::tuple<ShippedNet, const char*>> {
protected:
    const ShippedNet& shipped() const { return std::get<0>(GetParam()); }
    std::string fixture() const { return std::string(shipped().fixtures) + std::get<1>(GetParam()); }
};

TEST_P(NameNetFixture, MatchesTheReference) {
    NameFixture f;
    ASSERT_TRUE(ReadNameFixture(fixture(), f));
    ASSERT_TRUE(f.has_network);
    ASSERT_EQ(f.weights_hash, shipped().weights->hash)
        << "the fixtures were made for other weights: run training/make_fixtures.py with the weights "
        << shipped().source << " was generated from";
    CanonicalPlanes planes;
    ASSERT_TRUE(MakeCanonicalPlanes(f.Planes(), planes));
    const NameNet net(*shipped().weights);
    const int32_t bw = planes.blocks_w, bh = planes.blocks_h;
    ASSERT_EQ(f.logits.width, 4 * bw);
    ASSERT_EQ(f.logits.height, bh);

    for (const NameKernelSelection& s : NameKernelSelections()) {
        if ((CpuFeatures() & s.features) != s.features) continue;
        SCOPED_TRACE(s.name);
        NameLogits everywhere, detector;
        net.Detect(planes, everywhere, NameEvaluation::Everywhere, s.kernels());
        net.Detect(planes, detector, NameEvaluation::Candidates, s.kernels());
        int mismatches = 0;
        for (int32_t by = 0; by < bh && mismatches < 5; ++by) {
            for (int32_t bx = 0; bx < bw && mismatches < 5; ++bx) {
                const bool candidate = f.candidates.values[size_t(by) * bw + bx] != 0;
                EXPECT_EQ(detector.candidates[size_t(by) * bw + bx], candidate) << "block " << bx << ", " << by;
                for (int p = 0; p < 4; ++p) {
                    const int64_t want = f.logits.values[(size_t(by) * bw + bx) * 4 + p];
                    const int32_t x = 2 * bx + (p & 1), y = 2 * by + (p >> 1);
                    const bool same =
                        everywhere.At(x, y) == want && detector.At(x, y) == (candidate ? want : int64_t{kNoNameLogit});
                    if (same) continue;
                    ++mismatches;
                    ADD_FAILURE() << "pixel " << x << ", " << y << ": dense " << everywhere.At(x, y) << ", detector "
                                  << detector.At(x, y) << ", reference " << want << (candidate ? " (candidate)" : "");
                }
            }
        }
    }
}

// The candidate row kernels of every selection, and the spread, against the reference's
// candidates under tests other than the shipped weights' own.
TEST_P(NameNetFixture, OtherCandidateTestsMatchTheReference) {
    NameFixture f;
    ASSERT_TRUE(ReadNameFixture(fixture(), f));
    ASSERT_FALSE(f.other_tests.empty());
    CanonicalPlanes planes;
    ASSERT_TRUE(MakeCanonicalPlanes(f.Planes(), planes));
    for (const NameFixture::OtherTest& other : f.other_tests) {
        const auto& s = other.settings;
        const CandidateTest test{s[0], s[1], s[2], s[3], s[4]};
        ASSERT_EQ(other.candidates.width, planes.blocks_w);
        ASSERT_EQ(other.candidates.height, planes.blocks_h);
        const std::vector<uint8_t> want(other.candidates.values.begin(), other.candidates.values.end());
        for (const NameKernelSelection& selection : NameKernelSelections()) {
            if ((CpuFeatures() & selection.features) != selection.features) continue;
            std::vector<uint8_t> got(want.size(), 0x5A);
            CandidateRows(planes, 0, planes.blocks_h, test, got.data(), selection.kernels());
            EXPECT_EQ(got, want) << selection.name << " test " << s[0] << " " << s[1] << " " << s[2] << " " << s[3]
                                 << " " << s[4];
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Frames, NameNetFixture,
                         testing::Combine(testing::ValuesIn(kShippedNets), testing::ValuesIn(kFixtureNames)),
                         [](const testing::TestParamInfo<NameNetFixture::ParamType>& p) {
                             return std::string(std::get<0>(p.param).name) + "_" + std::get<1>(p.param);
                         });

// The fixtures hold blocks on both sides of each network's candidate test, or the comparison
// above would not see the cascade at work.
TEST(NameNetFixtures, HoldCandidatesAndOtherBlocks) {
    for (const ShippedNet& shipped : kShippedNets) {
        int64_t candidates = 0, others = 0;
        for (const char* name : kFixtureNames) {
            NameFixture f;
            ASSERT_TRUE(ReadNameFixture(std::string(shipped.fixtures) + name, f));
            for (int64_t c : f.candidates.values) (c ? candidates : others) += 1;
        }
        EXPECT_GT(candidates, 50) << shipped.name;
        EXPECT_GT(others, 50) << shipped.name;
    }
}

// The other tests' fixtures, too, hold both kinds of block, and the tests differ from each other.
TEST(NameNetFixtures, OtherTestsHoldCandidatesAndOtherBlocks) {
    NameFixture first;
    ASSERT_TRUE(ReadNameFixture(kFixtureNames[0], first));
    for (size_t k = 0; k < first.other_tests.size(); ++k) {
        int64_t candidates = 0, others = 0;
        for (const char* name : kFixtureNames) {
            NameFixture f;
            ASSERT_TRUE(ReadNameFixture(name, f));
            ASSERT_EQ(f.other_tests.size(), first.other_tests.size());
            for (int64_t c : f.other_tests[k].candidates.values) {
                if (c) {
                    ++candidates;
                } else {
                    ++others;
                }
            }
        }
        EXPECT_GT(candidates, 50) << "test " << k;
        EXPECT_GT(others, 50) << "test " << k;
        if (k > 0) {
            EXPECT_NE(first.other_tests[k].candidates.values, first.other_tests[0].candidates.values);
        }
    }
}
}  // namespace
