// Evidence from the frames around: the hits a class plane gives, and the window of frames whose
// hits count in a frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "masking/class_detection.h"
#include "names/temporal_classes.h"

namespace {

constexpr uint8_t T = kCountsAsTrigger, C = kCountsAsConfirm;

// A class plane from rows of characters: 't' trigger, 'c' confirm, 'b' both, anything else none.
std::vector<uint8_t> Plane(const std::vector<std::string>& rows) {
    std::vector<uint8_t> plane;
    for (const std::string& row : rows)
        for (char ch : row) plane.push_back(ch == 't' ? T : ch == 'c' ? C : ch == 'b' ? (T | C) : 0);
    return plane;
}

TEST(TemporalClasses, HitsAreConfirmPixelsTouchingATriggerPixel) {
    struct Case {
        const char* what;
        std::vector<std::string> classes, hits;  // hits: 'x' where a hit is
    };
    const Case cases[] = {
        {"beside", {"....", ".tc.", "...."}, {"....", "..x.", "...."}},
        {"diagonal", {"c...", ".t..", "...c"}, {"x...", "....", "...."}},
        {"alone", {"c..c", "....", "..c."}, {"....", "....", "...."}},
        {"trigger alone", {"tt..", "t...", "...."}, {"....", "....", "...."}},
        {"its own trigger is not enough", {"....", ".b..", "...."}, {"....", "....", "...."}},
        {"both touching both", {"bb..", "....", "...."}, {"xx..", "....", "...."}},
        {"frame edges", {"c..t", "...c", "tc.."}, {"....", "...x", ".x.."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int w = static_cast<int>(c.classes[0].size()), h = static_cast<int>(c.classes.size());
        const std::vector<uint8_t> classes = Plane(c.classes);
        std::vector<uint8_t> hits(classes.size(), 7);
        HitsOfClasses(classes.data(), w, h, hits.data());
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                EXPECT_EQ(hits[static_cast<size_t>(y) * w + x], c.hits[y][x] == 'x' ? 1 : 0) << x << "," << y;
    }
}

TEST(TemporalClasses, RowHitsAreThePlainHitsBitForBit) {
    std::mt19937 rng(11);
    for (int round = 0; round < 300; ++round) {
        const int w = 1 + static_cast<int>(rng() % 70), h = 1 + static_cast<int>(rng() % 12);
        // Sparse and dense planes, and rows left without a confirm pixel, with stray high bits.
        const unsigned density = 1 + rng() % 8;
        std::vector<uint8_t> classes(static_cast<size_t>(w) * h);
        for (uint8_t& c : classes)
            c = rng() % density == 0 ? static_cast<uint8_t>(rng()) : static_cast<uint8_t>(rng() % 2);
        std::vector<uint8_t> plain(classes.size(), 9), rows(classes.size(), 9);
        HitsOfClasses(classes.data(), w, h, plain.data());
        HitsOfClassesRows(classes.data(), w, h, rows.data());
        ASSERT_EQ(rows, plain) << w << "x" << h << " round " << round;
    }
}

// Frames of 3 x 3 pixels; frame f has a hit at the centre when it is in `hit_frames`, and a lone
// trigger pixel in a corner always (which the window must not spread: it is no hit).
std::vector<uint8_t> FramePlane(bool hit) { return Plane({hit ? "tc." : "t..", "...", "..."}); }

TEST(TemporalClasses, HitsOfTheFramesWithinTheWindowCountInEachFrame) {
    struct Case {
        int window, frames;
        std::vector<int> hit_frames;
        std::string expected;  // per frame: 'x' when the hit pixel counts as both classes
    };
    const Case cases[] = {
        {0, 5, {2}, "....."},  // a frame's own hit stays its own class
        {1, 5, {2}, ".x.x."}, {2, 5, {2}, "xx.xx"},     {1, 4, {0}, ".x.."}, {1, 4, {3}, "..x."},
        {3, 3, {0}, ".xx"},   {1, 6, {1, 4}, "x.xx.x"}, {1, 1, {0}, "."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "window " << c.window << ", " << c.frames << " frames");
        TemporalClasses temporal(3, 3, c.window);
        std::string got;
        std::vector<std::vector<uint8_t>> planes;
        const auto take = [&](bool at_end) {
            while (temporal.Ready(at_end)) {
                const uint8_t* merged = temporal.PopMerged();
                const size_t f = got.size();
                const std::vector<uint8_t>& own = planes[f];
                // Only the hit pixel may gain classes; it gains both.
                for (size_t i = 0; i < own.size(); ++i) {
                    if (i != 1) {
                        EXPECT_EQ(merged[i], own[i]) << "frame " << f << " pixel " << i;
                    }
                }
                EXPECT_EQ(merged[1] & own[1], own[1]);
                const bool own_hit = own[1] == C;
                got += (merged[1] == (T | C) && !own_hit) ? 'x' : '.';
            }
        };
        for (int f = 0; f < c.frames; ++f) {
            const bool hit = std::find(c.hit_frames.begin(), c.hit_frames.end(), f) != c.hit_frames.end();
            planes.push_back(FramePlane(hit));
            temporal.Push(planes.back().data());
            // A frame waits for the window after it, and no longer.
            take(false);
            EXPECT_EQ(static_cast<int>(got.size()), std::max(0, f + 1 - c.window));
        }
        take(true);
        EXPECT_EQ(got, c.expected);
        EXPECT_FALSE(temporal.Ready(true));
    }
}

}  // namespace
