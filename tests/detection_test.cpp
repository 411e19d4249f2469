// Colour-key detection: the key test, the trigger scan, the name strip and the confirmation.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <utility>

#include "masking/cpu_features.h"
#include "masking/detection.h"
#include "masking/kernels.h"
#include "masking/key_colours.h"
#include "tests/test_frame.h"
#include "tests/work_map_fixture.h"

namespace {

constexpr PixelYC kBlack{0, 0, 0};       // trigger 1
constexpr PixelYC kWhite{4096, 0, 0};    // confirm 1
constexpr PixelYC kMidGrey{2056, 0, 0};  // trigger 8 and confirm 10

PixelYC Pixel(KeyColour k, int dy = 0, int dcb = 0, int dcr = 0) {
    return PixelYC{int16_t(k.y + dy), int16_t(k.cb + dcb), int16_t(k.cr + dcr)};
}

TEST(KeyMatch, InclusiveBoundsAndOneChromaTolerance) {
    const KeyColour key = TriggerKeys[1];  // dark blue (825, 594, -211)
    const struct {
        int dy, dcb, dcr;
        int32_t luma_tolerance, chroma_tolerance;
        bool match;
    } cases[] = {
        {0, 0, 0, 0, 0, true},  {1, 0, 0, 0, 0, false},           {0, -1, 0, 0, 0, false}, {0, 0, 1, 0, 0, false},
        {3, 0, 0, 3, 0, true},  {-3, 0, 0, 3, 0, true},           {4, 0, 0, 3, 0, false},  {-4, 0, 0, 3, 0, false},
        {0, 5, -5, 0, 5, true}, {0, -5, 5, 0, 5, true},           {0, 6, 0, 0, 5, false},  {0, 0, -6, 0, 5, false},
        {1, 5, 5, 0, 5, false}, {500, -500, 500, 500, 500, true}, {0, 0, 0, -1, 0, false}, {0, 0, 0, 0, -1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dy << "," << c.dcb << "," << c.dcr << " tol " << c.luma_tolerance << "/"
                                        << c.chroma_tolerance);
        EXPECT_EQ(KeyMatch(Pixel(key, c.dy, c.dcb, c.dcr), key, c.luma_tolerance, c.chroma_tolerance), c.match);
    }
    // Values at the ends of the 16-bit range, with tolerances far outside the trackbar range.
    EXPECT_TRUE(KeyMatch(PixelYC{-32768, 32767, -32768}, key, INT32_MAX, INT32_MAX));
    EXPECT_FALSE(KeyMatch(PixelYC{-32768, 32767, -32768}, key, INT32_MIN, INT32_MIN));
}

TEST(KeyMatch, EveryKeyMatchesItselfAtToleranceZero) {
    for (const KeyColour& k : TriggerKeys) EXPECT_TRUE(MatchesAnyKey(Pixel(k), TriggerKeys, 0, 0));
    for (const KeyColour& k : ConfirmKeys) EXPECT_TRUE(MatchesAnyKey(Pixel(k), ConfirmKeys, 0, 0));
    EXPECT_FALSE(MatchesAnyKey(kWhite, TriggerKeys, 0, 0));
    EXPECT_FALSE(MatchesAnyKey(kBlack, ConfirmKeys, 0, 0));
    EXPECT_FALSE(MatchesAnyKey(kBackground, TriggerKeys, 100, 100));
    EXPECT_FALSE(MatchesAnyKey(kBackground, ConfirmKeys, 100, 100));
}

// Detection run on a frame with no name strip in it, returning the maps for inspection.
struct Detected {
    explicit Detected(TestFrame& frame, int32_t name_x = 2000, int32_t name_y = 2000, Tolerances tol = {0, 0})
        : maps(frame.max_w, frame.max_h, frame.h) {
        frame.info.edit_image = frame.input.data();
        frame.info.temp_image = frame.result.data();
        frame.info.w = frame.w, frame.info.h = frame.h, frame.info.max_w = frame.max_w, frame.info.max_h = frame.max_h;
        ScanTriggers(frame.info, tol, maps.maps, PlainKernels());
        MarkNameStrip(frame.info, name_x, name_y, maps.maps);
        ConfirmCandidates(frame.info, tol, maps.maps, PlainKernels());
    }
    // Every cell of the margin and rows 0..h+1 holding the code, as (x, y) with x in 0..max_w-1.
    std::set<std::pair<int32_t, int32_t>> CellsWith(uint8_t code, int32_t h) const {
        std::set<std::pair<int32_t, int32_t>> cells;
        for (int32_t y = -kMarginRows; y < h + 2; ++y)
            for (int32_t x = 0; x < maps.maps.max_w; ++x)
                if (maps.Cell(x, y) == code) cells.emplace(x, y);
        return cells;
    }
    WorkMapFixture maps;
};

using Cells = std::set<std::pair<int32_t, int32_t>>;

TEST(ScanTriggers, LoneTriggerMarksItsEightNeighbours) {
    TestFrame frame(20, 12, 24, 14);
    frame.In(7, 5) = kBlack;
    Detected d(frame);
    EXPECT_EQ(d.CellsWith(MarkCandidate, frame.h),
              (Cells{{6, 4}, {7, 4}, {8, 4}, {6, 5}, {8, 5}, {6, 6}, {7, 6}, {8, 6}}));
    for (int32_t y = -kMarginRows; y < frame.h; ++y)
        EXPECT_EQ(d.maps.Flag(y), (y >= 4 && y <= 6) ? MarkCandidate : MarkNone) << y;
    EXPECT_TRUE(d.CellsWith(MarkHit, frame.h).empty());
}

TEST(ScanTriggers, TriggerInRowZeroMarksTheMargin) {
    TestFrame frame(20, 12, 20, 14);
    frame.In(0, 0) = kBlack;
    Detected d(frame);
    // Upper-left of column 0 is the last cell of margin row -2; left is the last cell of row -1.
    EXPECT_EQ(d.CellsWith(MarkCandidate, frame.h),
              (Cells{{19, -2}, {0, -1}, {1, -1}, {19, -1}, {1, 0}, {19, 0}, {0, 1}, {1, 1}}));
    EXPECT_EQ(d.maps.Flag(-1), MarkCandidate);
    EXPECT_EQ(d.maps.Flag(-2), MarkNone);
}

TEST(ConfirmCandidates, TouchingSharedColoursAreEachOthersTrigger) {
    for (auto [dx, dy] : {std::pair{1, 0}, std::pair{1, 1}, std::pair{0, 1}, std::pair{-1, 1}}) {
        SCOPED_TRACE(testing::Message() << dx << "," << dy);
        TestFrame frame(20, 12, 24, 14);
        frame.In(8, 5) = kMidGrey;
        frame.In(8 + dx, 5 + dy) = Pixel(ConfirmKeys[10]);  // brown
        Detected d(frame);
        EXPECT_EQ(d.CellsWith(MarkHit, frame.h), (Cells{{8, 5}, {8 + dx, 5 + dy}}));
    }
    TestFrame lone(20, 12, 24, 14);
    lone.In(8, 5) = kMidGrey;
    EXPECT_TRUE(Detected(lone).CellsWith(MarkHit, lone.h).empty());
}

TEST(ConfirmCandidates, OnlyNeighboursOfATriggerAreConfirmed) {
    TestFrame frame(20, 12, 24, 14);
    frame.In(5, 5) = kBlack;
    frame.In(6, 6) = kWhite;                          // diagonal: a hit
    frame.In(7, 5) = kWhite;                          // two columns away: not
    frame.In(5, 3) = kWhite;                          // two rows away: not
    frame.In(4, 5) = Pixel(ConfirmKeys[6], 0, 0, 0);  // aquamarine, left neighbour: a hit
    Detected d(frame);
    EXPECT_EQ(d.CellsWith(MarkHit, frame.h), (Cells{{6, 6}, {4, 5}}));
    EXPECT_EQ(d.maps.Flag(6), MarkHit);
    EXPECT_EQ(d.maps.Flag(5), MarkHit);
    EXPECT_EQ(d.maps.Flag(4), MarkCandidate);
}

TEST(ConfirmCandidates, TolerancesApplyToTriggersAndConfirmsAlike) {
    TestFrame frame(20, 12, 24, 14);
    frame.In(5, 5) = PixelYC{3, -2, 2};     // black, off by 3 in luma and 2 in chroma
    frame.In(6, 5) = PixelYC{4093, 2, -2};  // white, likewise
    EXPECT_EQ(Detected(frame, 2000, 2000, {3, 2}).CellsWith(MarkHit, frame.h), (Cells{{6, 5}}));
    EXPECT_TRUE(Detected(frame, 2000, 2000, {2, 2}).CellsWith(MarkHit, frame.h).empty());
    EXPECT_TRUE(Detected(frame, 2000, 2000, {3, 1}).CellsWith(MarkHit, frame.h).empty());
}

TEST(ConfirmCandidates, EveryCandidateOfAFlaggedRowIsTested) {
    TestFrame frame(30, 12, 32, 14);
    frame.In(5, 5) = kBlack;
    frame.In(20, 5) = kBlack;
    for (int x : {4, 6, 19, 21}) frame.In(x, 5) = kWhite;
    EXPECT_EQ(Detected(frame).CellsWith(MarkHit, frame.h), (Cells{{4, 5}, {6, 5}, {19, 5}, {21, 5}}));
}

TEST(MarkNameStrip, ConfirmColoursInsideTheStripNeedNoTrigger) {
    TestFrame frame(40, 40, 44, 44);
    frame.In(12, 10) = kWhite;  // inside the strip (columns 10.., rows 10..29)
    frame.In(30, 29) = Pixel(ConfirmKeys[3]);
    frame.In(12, 30) = kWhite;  // the row below it
    frame.In(9, 15) = kWhite;   // left of it
    Detected d(frame, 10, 10);
    EXPECT_EQ(d.CellsWith(MarkHit, frame.h), (Cells{{12, 10}, {30, 29}}));
}

TEST(MarkNameStrip, Bounds) {
    const struct {
        int32_t w, h, max_w, name_x, name_y;
        int32_t first_row, end_row, first_column;  // cells first_column..w-1 of rows first_row..end_row-1
    } cases[] = {
        {1280, 720, 1280, 853, 496, 496, 516, 853},  // the defaults
        {100, 50, 104, 10, 45, 45, 50, 10},          // NameFieldY == h - 5: five rows
        {100, 50, 104, 10, 50, 0, 0, 0},             // NameFieldY == h: nothing
        {100, 50, 104, 10, 2000, 0, 0, 0},
        {100, 50, 104, 100, 5, 5, 25, 100},  // NameFieldX == w: rows flagged, no cells
        {100, 50, 104, 2000, 5, 5, 25, 100},
        {100, 50, 104, 0, 0, 0, 20, 0},  // the whole width from row 0
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "strip at " << c.name_x << "," << c.name_y << " in " << c.w << "x" << c.h);
        FrameInfo info{};
        info.w = c.w, info.h = c.h, info.max_w = c.max_w, info.max_h = c.h;
        WorkMapFixture maps(c.max_w, c.h, c.h);
        MarkNameStrip(info, c.name_x, c.name_y, maps.maps);
        for (int32_t y = -kMarginRows; y < c.h; ++y) {
            const bool row_in = y >= c.first_row && y < c.end_row;
            ASSERT_EQ(maps.Flag(y), row_in ? MarkCandidate : MarkNone) << "flag " << y;
            for (int32_t x = 0; x < c.max_w; ++x)
                ASSERT_EQ(maps.Cell(x, y), (row_in && x >= c.first_column && x < c.w) ? MarkCandidate : MarkNone)
                    << x << "," << y;
        }
    }
}

// Near the left and right edges, neighbours follow the linear addressing into the next row.
TEST(EdgeWrap, BufferAsWideAsTheFrame) {
    TestFrame frame(16, 12, 16, 12);
    // A trigger in column 0 reaches the last cells of rows 3, 4 and 5 (rows y - 2 to y).
    frame.In(0, 5) = kBlack;
    frame.In(15, 3) = kWhite;  // row y - 2 is flagged by nothing: never tested
    frame.In(15, 4) = kWhite;
    frame.In(15, 5) = kWhite;
    // A trigger in the last column reaches the first cells of rows 8, 9 and 10 (rows y to y + 2).
    frame.In(15, 8) = kBlack;
    frame.In(0, 8) = kWhite;
    frame.In(0, 9) = kWhite;
    frame.In(0, 10) = kWhite;  // row y + 2 is flagged by nothing: never tested
    Detected d(frame);
    EXPECT_EQ(d.CellsWith(MarkHit, frame.h), (Cells{{15, 4}, {15, 5}, {0, 8}, {0, 9}}));
    EXPECT_EQ(d.maps.Cell(15, 3), MarkCandidate);
    EXPECT_EQ(d.maps.Cell(0, 10), MarkCandidate);
}

TEST(EdgeWrap, BufferWiderThanTheFrame) {
    TestFrame frame(14, 12, 16, 12);
    frame.In(0, 5) = kBlack;   // marks column 15 (max_w - 1) of rows 3..5: outside the frame
    frame.In(13, 8) = kBlack;  // marks column 14 (w) of rows 7..9: outside the frame
    for (int y = 3; y <= 9; ++y) frame.In(15, y) = frame.In(14, y) = kWhite;
    Detected d(frame);
    EXPECT_TRUE(d.CellsWith(MarkHit, frame.h).empty());
    for (int y = 3; y <= 5; ++y) EXPECT_EQ(d.maps.Cell(15, y), MarkCandidate) << y;
    for (int y = 7; y <= 9; ++y) EXPECT_EQ(d.maps.Cell(14, y), MarkCandidate) << y;
}

TEST(EdgeWrap, TriggersInTheLastRowWriteBelowTheFrameOnly) {
    TestFrame frame(16, 12, 16, 14);
    frame.In(15, 11) = kBlack;  // w == max_w: lower-right neighbour is the first cell of row h + 1
    Detected d(frame);
    EXPECT_EQ(d.maps.Cell(14, 12), MarkCandidate);
    EXPECT_EQ(d.maps.Cell(15, 12), MarkCandidate);
    EXPECT_EQ(d.maps.Cell(0, 12), MarkCandidate);
    EXPECT_EQ(d.maps.Cell(0, 13), MarkCandidate);
    EXPECT_EQ(d.maps.Flag(12), MarkCandidate);
}

// The one-walk detection against the three passes run one after the other, with keys, near-keys
// and noise scattered over frames whose width reaches the stride (where the scan's writes wrap into
// the rows two above and below) and frames a row or two high, for the plain, sse2 and best kernels.
// Most rows are flagged before their own scan, so the walk confirms them from the scan's notes.
TEST(NameTextDetection, SameMapsAsThePassesInTurn) {
    std::mt19937 rng(20261214);
    ptrdiff_t hits = 0;
    const struct {
        int32_t w, h, max_w;
        int32_t name_x, name_y;
    } cases[] = {
        {40, 30, 40, 5, 3}, {40, 30, 48, 2000, 2000}, {17, 1, 17, 0, 0},    {17, 2, 20, 3, -5},
        {64, 3, 64, 60, 1}, {1, 9, 1, 0, 4},          {97, 25, 97, 90, 20}, {130, 12, 150, 0, 0},
    };
    for (const auto& c : cases) {
        for (const KernelSelection& selection : KernelSelections()) {
            if ((selection.features & CpuFeatures()) != selection.features) continue;
            const KernelSet kernels = selection.kernels();
            const Tolerances tol = (rng() & 1) ? Tolerances{0, 0} : Tolerances{40, 40};
            SCOPED_TRACE(testing::Message()
                         << c.w << "x" << c.h << " max_w " << c.max_w << " " << kernels.name << " tol " << tol.luma);
            TestFrame frame(c.w, c.h, c.max_w, c.h + 2);
            for (PixelYC& p : frame.input) {
                const uint32_t pick = rng() % 8;
                const KeyColour key = pick < 3 ? TriggerKeys[rng() % 9] : ConfirmKeys[rng() % 11];
                const int jitter = pick == 7 ? 0 : static_cast<int>(rng() % 61) - 30;
                if (pick == 6) p = kBackground;
                else p = Pixel(key, jitter, -jitter, jitter / 2);
            }
            frame.info.edit_image = frame.input.data();
            frame.info.temp_image = frame.result.data();
            frame.info.w = c.w, frame.info.h = c.h, frame.info.max_w = c.max_w, frame.info.max_h = c.h + 2;
            WorkMapFixture passes(c.max_w, c.h + 2, c.h), walk(c.max_w, c.h + 2, c.h);
            ScanTriggers(frame.info, tol, passes.maps, kernels);
            MarkNameStrip(frame.info, c.name_x, c.name_y, passes.maps);
            ConfirmCandidates(frame.info, tol, passes.maps, kernels);
            NameTextDetection(frame.info, tol, c.name_x, c.name_y, walk.maps, kernels).ScanTo(frame.info.h);
            EXPECT_EQ(passes.marks, walk.marks);
            EXPECT_EQ(passes.flags, walk.flags);
            hits += std::count(walk.marks.begin(), walk.marks.end(), MarkHit);
        }
    }
    EXPECT_GT(hits, 100);  // the frames do hold name text
}

}  // namespace
