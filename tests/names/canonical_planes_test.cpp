// The canonical planes against the numpy reference's, for every coding and chroma layout.
#include <gtest/gtest.h>

#include "names/matrix_coefficients.h"
#include "names/name_planes.h"
#include "tests/names/name_fixture.h"

namespace {
// The first differing sample, or "" when the planes agree.
std::string FirstDifference(const char* what, const FixturePlane& want, const std::vector<uint8_t>& got,
                            int32_t width) {
    // The sizes are compared before the loop because it indexes both buffers with the same i, and
    // a position worked out from i only makes sense when both planes have the same row length.
    if (want.values.size() != got.size() || want.width != width) return std::string(what) + ": sizes differ";
    for (size_t i = 0; i < got.size(); ++i) {
        // Samples lie row after row with no padding, so i splits into column and row: with a width
        // of 6, i = 14 is reported as (2, 2). Only the first difference is returned.
        if (got[i] != want.values[i])
            return std::string(what) + " at (" + std::to_string(i % width) + ", " + std::to_string(i / width) +
                   "): " + std::to_string(got[i]) + ", reference " + std::to_string(want.values[i]);
    }
    return "";
}

// The names serve twice: as the fixture to read and as the suffix of the test's own name.
// GoogleTest wants such suffixes unique and made of letters, digits and underscores, so a name in
// both lists or one with a dash would not do.
std::vector<std::string> AllFixtures() {
    std::vector<std::string> names = CodingFixtureNames();
    names.insert(names.end(), std::begin(kFixtureNames), std::end(kFixtureNames));
    return names;
}

class CanonicalPlanesFixture : public testing::TestWithParam<std::string> {};

TEST_P(CanonicalPlanesFixture, MatchesTheReference) {
    NameFixture f;
    ASSERT_TRUE(ReadNameFixture(GetParam(), f));
    // The map is compared before the planes, so a wrong coefficient shows up by itself and not
    // only as differing samples. f.map holds the nine coefficients row by row and then the luma
    // offset: i = 5 is row 1, column 2.
    const CanonicalMap map = CanonicalMapFor(f.coding);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(map.q14[i / 3][i % 3], f.map[i]) << "coefficient " << i;
    EXPECT_EQ(map.luma_offset, f.map[9]);

    CanonicalPlanes planes;
    ASSERT_TRUE(MakeCanonicalPlanes(f.Planes(), planes));
    // Odd sizes round up to whole 2x2 blocks. A frame 5 pixels wide has 3 blocks, so its canonical
    // luma rows are 6 samples long, one more than the frame, and its chroma rows 3.
    EXPECT_EQ(planes.blocks_w, (f.width + 1) / 2);
    EXPECT_EQ(planes.blocks_h, (f.height + 1) / 2);
    EXPECT_EQ(FirstDifference("Y", f.canonical_y, planes.y, 2 * planes.blocks_w), "");
    EXPECT_EQ(FirstDifference("Cb", f.canonical_u, planes.u, planes.blocks_w), "");
    EXPECT_EQ(FirstDifference("Cr", f.canonical_v, planes.v, planes.blocks_w), "");
}

INSTANTIATE_TEST_SUITE_P(Codings, CanonicalPlanesFixture, testing::ValuesIn(AllFixtures()),
                         [](const testing::TestParamInfo<std::string>& p) { return p.param; });

// The reference's own codings map as they should: the identity copies, the others do not.
TEST(CanonicalMap, IdentityOnlyForBt601Limited) {
    EXPECT_TRUE(CanonicalMapFor(kBt601Limited).identity);
    for (const YcbcrCoding& c : {kBt601Full, kBt709Limited, kBt709Full}) {
        const CanonicalMap m = CanonicalMapFor(c);
        EXPECT_FALSE(m.identity);
        // Column 0 weighs the luma sample. Zero in both chroma rows means that brightness has no
        // part in the canonical Cb and Cr, whichever matrix or range the source uses.
        EXPECT_EQ(m.q14[1][0], 0);
        EXPECT_EQ(m.q14[2][0], 0);
    }
    // Full and limited BT.601 share one matrix, so only the ranges differ: 255 steps of luma
    // shrink to 219 and 255 of chroma to 224, in units where 16384 is one.
    const CanonicalMap full = CanonicalMapFor(kBt601Full);
    EXPECT_EQ(full.q14[0][0], 14071);  // llround(219 / 255 * 16384)
    EXPECT_EQ(full.q14[1][1], 14392);  // llround(224 / 255 * 16384)
}

// The detector reads each colour space number with the matrix the rest of the command reads it
// with (libswscale's table, which names/matrix_coefficients.h keeps): Kr and Kb from its
// 2(1 - Kr) * 255/224 and 2(1 - Kb) * 255/224 in 16.16.
TEST(YcbcrCodingOf, EachColourSpaceIsReadWithTheConvertersMatrix) {
    // The range takes in negative numbers on purpose: both readings must agree on whatever they
    // fall back to there as well.
    for (int space = -2; space <= 20; ++space) {
        const int* c = MatrixCoefficients(space);
        // Dividing a table entry by this scale leaves 1 - Kr or 1 - Kb. For BT.601, Kr = 0.299
        // gives an entry of about 104597, and 104597 / 149211 = 0.701.
        const double scale = 2.0 * 65536.0 * 255.0 / 224.0;
        const double kr = 1.0 - c[0] / scale, kb = 1.0 - c[1] / scale;
        for (const bool full : {false, true}) {
            const YcbcrCoding coding = YcbcrCodingOf(space, full);
            // The tolerance allows for entries that were rounded to integers: one step in the
            // table moves Kr by about 0.000007, so 2e-4 is some 30 steps.
            EXPECT_NEAR(coding.kr, kr, 2e-4) << "colour space " << space;
            EXPECT_NEAR(coding.kb, kb, 2e-4) << "colour space " << space;
            EXPECT_EQ(coding.full_range, full);
        }
    }
}

TEST(CanonicalPlanes, RefusesFramesItCannotRead) {
    // Four bytes are enough for a 2x2 luma plane with a stride of 2, and all three planes share
    // them. Each case spoils one field of an otherwise readable 2x2 frame, so a refusal can only
    // come from that field.
    const uint8_t sample[4] = {};
    struct Case {
        const char* what;
        int32_t width, height, shift_x, shift_y;
    } cases[] = {
        {"no columns", 0, 2, 1, 1},
        {"no rows", 2, 0, 1, 1},
        {"a chroma shift of 2", 2, 2, 2, 1},
        {"a negative chroma shift", 2, 2, 1, -1},
    };
    for (const Case& c : cases) {
        NamePlanes in;
        in.y = in.u = in.v = sample;
        in.y_stride = in.u_stride = in.v_stride = 2;
        in.width = c.width;
        in.height = c.height;
        in.chroma_shift_x = c.shift_x;
        in.chroma_shift_y = c.shift_y;
        CanonicalPlanes out;
        EXPECT_FALSE(MakeCanonicalPlanes(in, out)) << c.what;
        // A refusal must also leave the output without luma, so that a caller cannot take a
        // half-made plane for a result.
        EXPECT_TRUE(out.y.empty()) << c.what;
    }
}
}  // namespace
