// Buffers 1 to 5 pixels wide: the partner tests of the top view rows reach far before the first map
// row; the maps hold those positions, which read as MarkNone.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "masking/fill_colour.h"
#include "masking/key_colours.h"
#include "tests/reference_model.h"
#include "tests/test_allocator.h"
#include "tests/test_frame.h"

namespace {

PixelYC Key(const KeyColour& k) { return PixelYC{int16_t(k.y), int16_t(k.cb), int16_t(k.cr)}; }

// A small frame whose key colours crowd the top rows, so blocks and partner tests reach the margin.
void PaintNames(TestFrame& frame, uint32_t seed) {
    std::mt19937 random(seed);
    for (int32_t y = 0; y < frame.h; ++y)
        for (int32_t x = 0; x < frame.w; ++x) {
            const auto roll = static_cast<uint32_t>(random() % 100);
            const uint32_t density = y < 8 ? 70 : 25;
            if (roll >= density) continue;
            frame.In(x, y) = roll % 2 ? Key(TriggerKeys[random() % 9]) : Key(ConfirmKeys[random() % 11]);
        }
}

SettingValues NoStripNoBand() {
    SettingValues s = DefaultSettings();
    s[NameFieldY] = 2000;
    s[ChatX] = 0;
    return s;
}

// Runs the frame on maps filled with `fill_byte` and compares the whole result buffer with the
// reference; returns the reference run.
ReferenceRun ExpectLikeReference(TestFrame& frame, int fill_byte) {
    const ReferenceRun reference =
        ReferenceFilter(frame.input, frame.w, frame.h, frame.max_w, frame.max_h, frame.settings);
    TestAllocator allocator;
    allocator.fill_byte = fill_byte;
    EXPECT_EQ(frame.RunWith(allocator.Get()), 1);
    EXPECT_TRUE(allocator.live.empty());
    for (size_t i = 0; i < frame.result.size(); ++i)
        if (!(frame.result[i] == reference.result[i])) {
            ADD_FAILURE() << "pixel " << i % frame.max_w << "," << i / frame.max_w << ": " << frame.result[i]
                          << " expected " << reference.result[i];
            break;
        }
    return reference;
}

TEST(NarrowBuffers, MatchTheReferenceForEveryTypeAndHeight) {
    for (int32_t max_w = 1; max_w <= 5; ++max_w) {
        bool reached_past_default_margin = false;
        int64_t paired = 0;
        for (int32_t w : {max_w, max_w - 1}) {
            if (w < 1) continue;
            for (int32_t h : {1, 2, 3, 6, 13, 40}) {
                for (int32_t type : {1, 2, 3}) {
                    for (uint32_t seed = 0; seed < 6; ++seed) {
                        SCOPED_TRACE(testing::Message() << "max_w " << max_w << " w " << w << " h " << h << " type "
                                                        << type << " seed " << seed);
                        // h < max_h in half the cases: rows below the frame stay untouched.
                        TestFrame frame(w, h, max_w, h + int32_t(seed % 2) * 3);
                        PaintNames(frame, seed * 7919u + uint32_t(max_w * 131 + h * 17 + type));
                        frame.settings = NoStripNoBand();
                        frame.settings[Type] = type;
                        frame.settings[Fill1] = seed % 3 == 0 ? Blur : Black;
                        if (seed == 5) {  // a band and a strip over part of the frame
                            frame.settings[ChatX] = 1;
                            frame.settings[ChatY] = h / 2;
                            frame.settings[NameFieldY] = 0;
                            frame.settings[NameFieldX] = w / 2;
                        }
                        // Pending-coloured maps: any position of the margin not cleared would pair.
                        const ReferenceRun reference = ExpectLikeReference(frame, MarkPending);
                        if (reference.lowest_position < -int64_t{kMarginRows} * max_w)
                            reached_past_default_margin = true;
                        if (type != 1) paired += reference.pair_conversions;
                    }
                }
            }
        }
        // The table really exercises what it is about.
        EXPECT_TRUE(reached_past_default_margin) << "max_w " << max_w;
        EXPECT_GT(paired, 0) << "max_w " << max_w;
    }
}

// A hit at (l, k) with a narrow stride: ten runs of ten positions, each run longer than a row,
// together cover every position from view (l - 5, k - 5) to view (l + 4, k + 4) linearly.
TEST(NarrowBuffers, TypeOneBlockCoversOneLinearRange) {
    const struct {
        int32_t max_w, l, k, h;
    } cases[] = {{1, 0, 0, 9}, {1, 0, 3, 20}, {2, 1, 0, 12}, {3, 2, 1, 10}, {4, 0, 2, 12}, {5, 4, 0, 8}, {5, 3, 9, 16}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "max_w " << c.max_w << " hit " << c.l << "," << c.k);
        TestFrame frame(c.max_w, c.h, c.max_w, c.h);
        frame.settings = NoStripNoBand();
        frame.settings[Type] = 1;
        frame.settings[Fill1] = Magenta;
        // A white name pixel and, next to it by linear offset +1, a black trigger pixel whose own
        // cell is no confirm colour: exactly one hit.
        const int32_t p = c.k * c.max_w + c.l;
        frame.input[size_t(p)] = PixelYC{4096, 0, 0};
        frame.input[size_t(p + 1)] = PixelYC{0, 0, 0};
        ASSERT_EQ(frame.Run(), 1);
        const int32_t first = (c.k - 5) * c.max_w + c.l - 5, last = (c.k + 4) * c.max_w + c.l + 4;
        for (int32_t q = 0; q < c.max_w * c.h; ++q) {
            const PixelYC expected = q >= first && q <= last ? FillColour(Magenta) : frame.input[size_t(q)];
            ASSERT_EQ(frame.result[size_t(q)], expected) << "position " << q;
        }
    }
}

// Worked by hand: max_w 2, Type 2, one hit at (0, 5). Its block is view positions -5..22 (rows 0 to
// 11 of the frame), but flags only view rows 0..9. Position q pairs when q - 25 is in the block too:
// q in 20..22. Position 20 is visited as column 2 of row 9 (flagged); 21 and 22 lie in rows whose
// flag no block set. So only pixel (0, 10) is painted.
TEST(NarrowBuffers, TypeTwoPairsWithinOneWrappedBlock) {
    for (int fill_byte : {-1, int(MarkPending)}) {
        TestFrame frame(2, 14, 2, 14);
        frame.settings = NoStripNoBand();
        frame.settings[Type] = 2;
        frame.settings[Fill1] = White;
        frame.In(0, 5) = PixelYC{4096, 0, 0};
        frame.In(1, 6) = PixelYC{0, 0, 0};  // linear offset +3 from the white pixel: its upper-left neighbour
        TestAllocator allocator;
        allocator.fill_byte = fill_byte;
        ASSERT_EQ(frame.RunWith(allocator.Get()), 1);
        EXPECT_EQ(ChangedPixels(frame), (std::vector<std::pair<int32_t, int32_t>>{{0, 10}}));
        EXPECT_EQ(frame.Out(0, 10), FillColour(White));
    }
}

// Worked by hand: max_w 1, Type 3 (partner 36 positions back), hits at rows 0 and 36. The block of
// a hit in row r covers view positions r - 10 .. r + 8 and flags view rows r - 5 .. r + 4; position q
// is visited from view row q - 1. Every cell 26..44 of the second block has its partner in the first
// block (-10..8), but only q = 32..41 are visited. The first block's partner tests (q = 2..5) read
// view positions -34..-31, up to 44 bytes before the map origin: past a 20-row margin.
TEST(NarrowBuffers, TypeThreeOneColumn) {
    TestFrame frame(1, 48, 1, 48);
    frame.settings = NoStripNoBand();
    frame.settings[Type] = 3;
    frame.settings[Fill1] = DarkBlue;
    for (int32_t row : {0, 36}) {
        frame.In(0, row) = PixelYC{4096, 0, 0};
        frame.In(0, row + 1) = PixelYC{0, 0, 0};
    }
    TestAllocator allocator;
    allocator.fill_byte = MarkPending;
    ASSERT_EQ(frame.RunWith(allocator.Get()), 1);
    std::vector<std::pair<int32_t, int32_t>> expected;
    for (int32_t y = 32; y <= 41; ++y) expected.emplace_back(0, y);
    EXPECT_EQ(ChangedPixels(frame), expected);
}

}  // namespace
