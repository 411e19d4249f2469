// The feature network's arithmetic on hand-made nets whose logits are worked out by hand, the
// checks on its shape, and the C++ against the numpy reference (training/feature_net_int.py) on
// the committed fixture.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "names/feature_net.h"
#include "tests/names/feature_net_fixture.h"

namespace {

// Two inputs -> two hidden (shift 1) -> one logit.
constexpr int16_t kHiddenWeights[] = {1, 1, 1, -1};
// The weights above hold one row per hidden unit: the first unit adds the two inputs and the
// second subtracts b from a.
constexpr int32_t kHiddenBias[] = {0, 0};
// Weights so far apart keep both units readable in the logit: 3004 can only be 5 + 1000 * 3 - 1,
// so the units gave 3 and 1.
constexpr int16_t kLastWeights[] = {1000, -1};
constexpr int32_t kLastBias[] = {5};
// Each layer lists its inputs, outputs, shift, weights and bias, and its inputs must equal the
// outputs of the layer before.
constexpr FeatureNetLayer kSmallLayers[] = {{2, 2, 1, kHiddenWeights, kHiddenBias}, {2, 1, 0, kLastWeights, kLastBias}};
// The threshold 2005 is exactly the logit of the case {1, 4}, 5 + 1000 * 2, so that case pins down
// that a logit equal to the threshold counts as a yes.
constexpr FeatureNetWeights kSmall = {"small", 2, kSmallLayers, 2, 2005};

TEST(FeatureNet, HiddenLayersShiftDownAndClampToAByte) {
    struct Case {
        int16_t a, b;
        int64_t logit;
        const char* why;
    };
    const Case cases[] = {
        {4, 2, 5 + 1000 * 3 - 1, "(4+2)>>1 = 3, (4-2)>>1 = 1"},
        {3, 0, 5 + 1000 * 1 - 1, "3>>1 rounds down to 1, both units"},
        {-3, 0, 5, "(-3)>>1 = -2 rounds down and clamps to 0"},
        {1, 4, 5 + 1000 * 2, "(1-4)>>1 = -2 clamps to 0"},
        {32767, 32767, 5 + 1000 * 255, "the sum clamps at 255, the difference is 0"},
        {32767, -32768, 5 - 255, "the sum rounds down to -1 and clamps to 0, the difference clamps at 255"},
    };
    for (const Case& c : cases) {
        const int16_t features[] = {c.a, c.b};
        EXPECT_EQ(FeatureNetLogit(kSmall, features), c.logit) << c.why;
        EXPECT_EQ(FeatureNetSays(kSmall, features), c.logit >= kSmall.threshold) << c.why;
    }
}

// The extreme values add up to -4294934528, below what 32 bits can hold, so the sum has to be kept
// in 64 bits. The exact result also shows that the last layer is not clamped to a byte as hidden
// ones are.
TEST(FeatureNet, TheLastLayerAloneIsALinearModel) {
    static constexpr int16_t w[] = {-32768, 32767, 1};
    static constexpr int32_t b[] = {INT32_MIN};
    static constexpr FeatureNetLayer layers[] = {{3, 1, 0, w, b}};
    constexpr FeatureNetWeights linear = {"linear", 3, layers, 1, 0};
    ASSERT_EQ(CheckFeatureNet(linear), nullptr);
    const int16_t features[] = {32767, -32768, -32768};
    EXPECT_EQ(FeatureNetLogit(linear, features),
              int64_t{INT32_MIN} - int64_t{32768} * 32767 - int64_t{32767} * 32768 - 32768);
}

TEST(FeatureNet, CheckRefusesWhatTheEvaluationCannotRead) {
    // The arrays are all zeros because this test only has the shape checked and never evaluates a
    // net.
    constexpr int16_t w[kFeatureNetMaxWidth * 2] = {};
    constexpr int32_t b[kFeatureNetMaxWidth + 1] = {};
    struct Case {
        std::vector<FeatureNetLayer> layers;
        int32_t inputs;
        bool good;
        const char* why;
    };
    const Case cases[] = {
        {{{2, 1, 0, w, b}}, 2, true, "a linear model"},
        {{{2, 3, 4, w, b}, {3, 1, 0, w, b}}, 2, true, "one hidden layer"},
        {{}, 2, false, "no layers"},
        {{{2, 3, 4, w, b}, {2, 1, 0, w, b}}, 2, false, "the second layer reads 2 of 3"},
        {{{2, 2, 0, w, b}}, 2, false, "the last layer gives two logits"},
        {{{2, kFeatureNetMaxWidth + 1, 0, w, b}, {kFeatureNetMaxWidth + 1, 1, 0, w, b}}, 2, false, "too wide"},
        {{{kFeatureNetMaxWidth + 1, 1, 0, w, b}}, kFeatureNetMaxWidth + 1, false, "too many inputs"},
        {{{2, 3, 63, w, b}, {3, 1, 0, w, b}}, 2, false, "shift past 62"},
        {{{2, 3, -1, w, b}, {3, 1, 0, w, b}}, 2, false, "negative shift"},
        {{{2, 1, 0, nullptr, b}}, 2, false, "no weights"},
    };
    for (const Case& c : cases) {
        // The net borrows the case's layers through a pointer, so the case must outlive it. For
        // the case without layers the count of 0 is what matters, since data() of an empty vector
        // must not be read.
        const FeatureNetWeights net = {"case", c.inputs, c.layers.data(), static_cast<int32_t>(c.layers.size()), 0};
        EXPECT_EQ(CheckFeatureNet(net) == nullptr, c.good) << c.why;
    }
}

TEST(FeatureNet, MatchesTheReferenceOnTheFixture) {
    // The shape is checked before any vector is evaluated, because the evaluation relies on layers
    // that fit together.
    ASSERT_EQ(CheckFeatureNet(kFeatureNetFixtureWeights), nullptr);
    std::ifstream in(std::string(ORVANE_NAME_FIXTURES) + "/feature_net.txt");
    ASSERT_TRUE(in) << "tests/names/fixtures/feature_net.txt";
    std::string line, word;
    std::getline(in, line);  // what made it
    int count = 0, inputs = 0;
    in >> word >> count >> word >> inputs;
    // Each vector below is sized from the file's count, while the evaluation reads as many values
    // as the weights state. The two must agree or it would read outside the vector.
    ASSERT_EQ(inputs, kFeatureNetFixtureWeights.inputs);
    // With no vectors the loop would compare nothing.
    ASSERT_GT(count, 0);
    int yes = 0;
    for (int n = 0; n < count; ++n) {
        std::vector<int16_t> features(inputs);
        // A failed read ends the test at once, so a short file is not mistaken for wrong logits.
        for (int16_t& f : features) ASSERT_TRUE(in >> f);
        int64_t want = 0;
        ASSERT_TRUE(in >> want);
        EXPECT_EQ(FeatureNetLogit(kFeatureNetFixtureWeights, features.data()), want) << "vector " << n;
        yes += FeatureNetSays(kFeatureNetFixtureWeights, features.data());
    }
    // The fixture's vectors lie on both sides of the threshold, so the logits are not all one sign's.
    EXPECT_GT(yes, 0);
    // Needs at least one vector that the network turns down, so with the line above the count must
    // lie strictly between 0 and all.
    EXPECT_LT(yes, count);
}

}  // namespace
