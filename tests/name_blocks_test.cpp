// Name blocks and pairing, seen in the output: which pixels each arrangement of hits covers.
#include <gtest/gtest.h>

#include <vector>

#include "masking/fill_colour.h"
#include "tests/test_frame.h"

namespace {

constexpr PixelYC kBlack{0, 0, 0};
constexpr PixelYC kWhite{4096, 0, 0};
constexpr PixelYC kMagenta{1692, 1357, 1715};

// A frame whose only markings are the hits placed in it: no strip, no band, blocks in magenta.
TestFrame HitFrame(int32_t w, int32_t h, int32_t max_w, int32_t max_h, int32_t type) {
    TestFrame frame(w, h, max_w, max_h);
    frame.settings[Type] = type;
    frame.settings[Fill1] = Magenta;
    frame.settings[ChatX] = 0;
    frame.settings[NameFieldY] = 2000;
    return frame;
}

// A white pixel at (l, k) with a black trigger beside it, inside the frame: exactly one hit.
void PlaceHit(TestFrame& frame, int32_t l, int32_t k) {
    frame.In(l, k) = kWhite;
    if (l + 1 < frame.w) frame.In(l + 1, k) = kBlack;
    else frame.In(l - 1, k) = kBlack;
}

// The output expected from a set of covered positions: covered pixels magenta, the rest copied.
struct Cover {
    explicit Cover(const TestFrame& f) : frame(f), covered(size_t(f.max_w) * f.max_h, false) {}

    // Covers `count` consecutive linear positions from output cell (x, y); positions outside the
    // buffer or the frame are dropped, as painting never reaches them.
    void Run(int32_t x, int32_t y, int32_t count) {
        for (int64_t p = int64_t(y) * frame.max_w + x, end = p + count; p < end; ++p) {
            if (p < 0 || p >= int64_t(covered.size())) continue;
            covered[size_t(p)] = true;
        }
    }
    // The block of a hit at (l, k): output rows k-5..k+4, runs of ten from column l-5.
    void Block(int32_t l, int32_t k) {
        for (int32_t r = k - 5; r <= k + 4; ++r) Run(l - 5, r, 10);
    }
    bool At(int32_t x, int32_t y) const { return covered[size_t(y) * frame.max_w + x]; }

    const TestFrame& frame;
    std::vector<bool> covered;
};

void ExpectOutput(TestFrame& frame, const Cover& cover) {
    int mismatches = 0;
    for (int32_t y = 0; y < frame.h; ++y)
        for (int32_t x = 0; x < frame.w; ++x) {
            const PixelYC expected = cover.At(x, y) ? kMagenta : frame.In(x, y);
            if (!(frame.Out(x, y) == expected) && ++mismatches <= 10)
                ADD_FAILURE() << "at " << x << "," << y << ": got " << frame.Out(x, y) << ", expected " << expected;
        }
    EXPECT_EQ(mismatches, 0);
}

TEST(ExpandHits, OneHitCoversTenByTenAroundIt) {
    TestFrame frame = HitFrame(60, 40, 64, 44, 1);
    frame.settings[Fill1] = Black;
    frame.In(30, 20) = kWhite;
    frame.In(29, 19) = kBlack;  // the trigger lies inside the block too
    ASSERT_EQ(frame.Run(), 1);
    for (int32_t y = 0; y < frame.h; ++y)
        for (int32_t x = 0; x < frame.w; ++x) {
            const bool in_block = x >= 25 && x <= 34 && y >= 15 && y <= 24;
            ASSERT_EQ(frame.Out(x, y), in_block ? kBlack : frame.In(x, y)) << x << "," << y;
        }
}

TEST(ExpandHits, BlocksOfNearbyHitsUnite) {
    TestFrame frame = HitFrame(60, 40, 64, 44, 1);
    frame.In(30, 20) = kWhite;
    frame.In(33, 20) = kWhite;
    frame.In(31, 20) = kBlack;  // triggers between them confirm both
    frame.In(32, 20) = kBlack;
    ASSERT_EQ(frame.Run(), 1);
    Cover cover(frame);
    for (int32_t r = 15; r <= 24; ++r) cover.Run(25, r, 13);  // 10 rows by 13 columns
    ExpectOutput(frame, cover);
}

TEST(ExpandHits, BlurFillWithTypeOne) {
    TestFrame frame = HitFrame(60, 50, 64, 54, 1);
    frame.settings[Fill1] = Blur;
    PlaceHit(frame, 30, 25);
    ASSERT_EQ(frame.Run(), 1);
    // Row 25 of a 50-row frame blurs from both windows: rows 5..14 and 35..44, background only.
    const int32_t n = 21;
    const PixelYC blurred{int16_t((2000 + 20 * kBackground.y) / n), int16_t(20 * kBackground.cb / n),
                          int16_t(20 * kBackground.cr / n)};
    EXPECT_EQ(frame.Out(30, 25), blurred);
    EXPECT_EQ(frame.Out(25, 25), blurred);
    EXPECT_EQ(frame.Out(24, 25), frame.In(24, 25));
}

// Hits at the frame's edges, type 1: the block runs on linearly into the neighbouring rows.
TEST(ExpandHits, EdgesAndWrap) {
    const struct {
        const char* what;
        int32_t w, h, max_w, max_h, l, k;
    } cases[] = {
        {"column 0, w == max_w", 40, 40, 40, 44, 0, 20},
        {"column 2, w == max_w", 40, 40, 40, 44, 2, 20},
        {"column 4, w == max_w", 40, 40, 40, 44, 4, 20},
        {"column 0, w < max_w", 36, 40, 40, 44, 0, 20},
        {"column 2, w == max_w - 3", 37, 40, 40, 44, 2, 20},  // w <= max_w - 5 + l: wrapped cells outside
        {"column 2, w == max_w - 2", 38, 40, 40, 44, 2, 20},  // one wrapped cell inside the frame
        {"last column, w == max_w", 40, 40, 40, 44, 39, 20},
        {"last but three, w == max_w", 40, 40, 40, 44, 36, 20},
        {"last column, w < max_w", 36, 40, 40, 44, 35, 20},
        {"row 0", 40, 40, 44, 44, 20, 0},
        {"row 4", 40, 40, 44, 44, 20, 4},
        {"last row", 40, 40, 44, 44, 20, 39},
        {"last row, h < max_h", 40, 36, 44, 44, 20, 35},
        {"corner 0,0 w == max_w", 40, 40, 40, 40, 0, 0},
        {"last corner w == max_w", 40, 40, 40, 40, 39, 39},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TestFrame frame = HitFrame(c.w, c.h, c.max_w, c.max_h, 1);
        PlaceHit(frame, c.l, c.k);
        ASSERT_EQ(frame.Run(), 1);
        Cover cover(frame);
        cover.Block(c.l, c.k);
        ExpectOutput(frame, cover);
    }
}

TEST(ExpandHits, LeftEdgeWrapsOntoTheRowAbove) {
    // The spelled-out form of one case above: hit at column 2 of a frame as wide as the buffer.
    TestFrame frame = HitFrame(40, 40, 40, 44, 1);
    PlaceHit(frame, 2, 20);
    ASSERT_EQ(frame.Run(), 1);
    for (int32_t r = 14; r <= 23; ++r) {  // output rows k - 6 to k + 3 end in 3 covered pixels
        EXPECT_EQ(frame.Out(36, r), frame.In(36, r)) << r;
        for (int32_t x = 37; x < 40; ++x) EXPECT_EQ(frame.Out(x, r), kMagenta) << x << "," << r;
    }
    EXPECT_EQ(frame.Out(39, 24), frame.In(39, 24));
    EXPECT_EQ(frame.Out(6, 24), kMagenta);
    EXPECT_EQ(frame.Out(7, 24), frame.In(7, 24));
}

TEST(PairPending, TypeTwoOffsets) {
    const struct {
        int32_t offset;
        int32_t first_painted_column, painted_columns;  // of the right block, rows k-5..k+4
    } cases[] = {
        {25, 50, 10},  // hits at 30 and 55: the right block, columns 50..59, entirely
        {20, 50, 5},   // hits at 30 and 50: of the right block's columns 45..54, only 50..54
        {10, 0, 0},
        {0, 0, 0},  // one isolated hit: nothing painted
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "offset " << c.offset);
        TestFrame frame = HitFrame(120, 60, 128, 64, 2);
        const int32_t l = 30, k = 30;
        PlaceHit(frame, l, k);
        if (c.offset) PlaceHit(frame, l + c.offset, k);
        ASSERT_EQ(frame.Run(), 1);
        Cover cover(frame);
        for (int32_t r = k - 5; r <= k + 4; ++r) cover.Run(c.first_painted_column, r, c.painted_columns);
        ExpectOutput(frame, cover);
    }
}

TEST(PairPending, TypeThreeChainPaintsAllButTheFirstBlock) {
    for (int blocks : {2, 3}) {
        SCOPED_TRACE(testing::Message() << blocks << " blocks");
        TestFrame frame = HitFrame(140, 80, 144, 84, 3);
        Cover cover(frame);
        for (int i = 0; i < blocks; ++i) {
            PlaceHit(frame, 20 + 25 * i, 20 + 11 * i);
            if (i > 0) cover.Block(20 + 25 * i, 20 + 11 * i);
        }
        ASSERT_EQ(frame.Run(), 1);
        ExpectOutput(frame, cover);
    }
}

TEST(PairPending, AnyOtherTypePairsLikeTypeTwo) {
    for (int32_t type : {0, 2, 4, -1, 1 << 20}) {
        SCOPED_TRACE(type);
        TestFrame frame = HitFrame(120, 60, 128, 64, type);
        PlaceHit(frame, 30, 30);
        PlaceHit(frame, 55, 30);
        ASSERT_EQ(frame.Run(), 1);
        Cover cover(frame);
        cover.Block(55, 30);
        ExpectOutput(frame, cover);
    }
}

TEST(PairPending, TopRowAndLeftColumnAreNeverConverted) {
    // Type 2, hits 25 apart in row 2: the right block's rows -3..6 are pairs, but output row 0 is
    // never visited, so only rows 1..6 are painted.
    TestFrame frame = HitFrame(100, 40, 104, 44, 2);
    PlaceHit(frame, 20, 2);
    PlaceHit(frame, 45, 2);
    ASSERT_EQ(frame.Run(), 1);
    Cover cover(frame);
    for (int32_t r = 1; r <= 6; ++r) cover.Run(40, r, 10);
    ExpectOutput(frame, cover);
}

TEST(PairPending, TypeTwoPartnersWrapIntoTheRowAbove) {
    // w == max_w: a block at the left edge pairs with the end of a block at the right end of the
    // rows above. Cells at x < 25 have their partner at column max_w - 25 + x of the row above.
    const int32_t w = 60;
    TestFrame frame = HitFrame(w, 40, w, 44, 2);
    PlaceHit(frame, 3, 20);   // block columns -2..7 of rows 15..24 (the first two wrap)
    PlaceHit(frame, 40, 19);  // block columns 35..44 of rows 14..23
    ASSERT_EQ(frame.Run(), 1);
    Cover cover(frame);
    // Left block cell (x, y), x in 0..7, has its partner at (35 + x, y - 1): inside the right
    // block for every y in 15..24, so all of them are painted (column 0 as the last cell visited
    // in row y - 1, whose flag the right block set). The wrapped cells at columns 58 and 59 have
    // partners at columns 33 and 34, outside every block; nothing of the right block pairs.
    for (int32_t r = 15; r <= 24; ++r) cover.Run(0, r, 8);
    ExpectOutput(frame, cover);
}

TEST(PairPending, TypeThreeAtTheLeftEdge) {
    // w == max_w, hits at (2, k) and (max_w - 23, k - 12).
    const int32_t w = 60, k = 30;
    TestFrame frame = HitFrame(w, 50, w, 50, 3);
    PlaceHit(frame, 2, k);
    PlaceHit(frame, w - 23, k - 12);
    ASSERT_EQ(frame.Run(), 1);
    for (int32_t x = 1; x <= 6; ++x) EXPECT_EQ(frame.Out(x, k - 5), kMagenta) << x;
    EXPECT_EQ(frame.Out(0, k - 5), frame.In(0, k - 5));  // visited from row k - 6, whose flag is unset
    for (int32_t r = k - 4; r <= k + 4; ++r) EXPECT_EQ(frame.Out(0, r), kMagenta) << r;
    for (int32_t x = w - 3; x < w; ++x) {
        EXPECT_EQ(frame.Out(x, k - 6), frame.In(x, k - 6)) << x;  // wrapped cells of row k - 6 stay pending
        for (int32_t r = k - 5; r <= k + 3; ++r) EXPECT_EQ(frame.Out(x, r), kMagenta) << x << "," << r;
    }
}

}  // namespace
