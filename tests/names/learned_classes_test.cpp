// The learned classes are the network's name pixels as class bits, with the key classes of the
// name strip (or of the whole frame) laid over them.
#include "names/learned_classes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "masking/class_detection.h"

namespace {

struct Frame {
    int32_t w, h, sx, sy;
    std::vector<uint8_t> y, u, v;
    NamePlanes planes() const {
        NamePlanes p;
        p.y = y.data();
        p.u = u.data();
        p.v = v.data();
        p.y_stride = w;
        p.u_stride = p.v_stride = (w + (1 << sx) - 1) >> sx;
        p.width = w;
        p.height = h;
        p.chroma_shift_x = sx;
        p.chroma_shift_y = sy;
        return p;
    }
};

// Bright strokes with dark edges on mid grey, so that the candidate test passes in places.
Frame RandomFrame(int32_t w, int32_t h, int32_t sx, int32_t sy, uint32_t seed) {
    std::mt19937 random(seed);
    Frame f{w, h, sx, sy, {}, {}, {}};
    const int32_t cw = (w + (1 << sx) - 1) >> sx, ch = (h + (1 << sy) - 1) >> sy;
    f.y.resize(static_cast<size_t>(w) * h);
    for (auto& s : f.y) s = static_cast<uint8_t>(random() % 4 == 0 ? 235 : random() % 3 == 0 ? 16 : 110);
    f.u.resize(static_cast<size_t>(cw) * ch);
    f.v.resize(f.u.size());
    for (auto& s : f.u) s = static_cast<uint8_t>(random());
    for (auto& s : f.v) s = static_cast<uint8_t>(random());
    return f;
}

// Letter-like strokes (bright "H"s with a dark one-pixel outline on mid grey) along row y0, as
// far as the frame reaches: the network takes some of their pixels for a name's.
void DrawOutlinedLetters(Frame& f, int32_t y0) {
    std::vector<bool> ink(f.y.size(), false);
    for (int32_t x0 = 4; x0 + 8 < f.w && y0 + 14 < f.h; x0 += 12)
        for (int32_t y = y0 + 2; y < y0 + 13; ++y)
            for (int32_t x = x0 + 2; x < x0 + 7; ++x)
                ink[static_cast<size_t>(y) * f.w + x] = x == x0 + 2 || x == x0 + 6 || y == y0 + 7;
    for (int32_t y = y0; y < std::min(f.h, y0 + 15); ++y)
        for (int32_t x = 0; x < f.w; ++x) {
            bool near = false;
            for (int32_t dy = -1; dy <= 1; ++dy)
                for (int32_t dx = -1; dx <= 1; ++dx) {
                    const int32_t yy = y + dy, xx = x + dx;
                    near =
                        near || (yy >= 0 && yy < f.h && xx >= 0 && xx < f.w && ink[static_cast<size_t>(yy) * f.w + xx]);
                }
            uint8_t& s = f.y[static_cast<size_t>(y) * f.w + x];
            s = ink[static_cast<size_t>(y) * f.w + x] ? 235 : near ? 16 : 110;
        }
    // White on black carries no colour.
    const int32_t cw = (f.w + (1 << f.sx) - 1) >> f.sx;
    for (int32_t cy = y0 >> f.sy; cy <= std::min(f.h - 1, y0 + 14) >> f.sy; ++cy)
        for (int32_t cx = 0; cx < cw; ++cx) {
            f.u[static_cast<size_t>(cy) * cw + cx] = 128;
            f.v[static_cast<size_t>(cy) * cw + cx] = 128;
        }
}

}  // namespace

TEST(LearnedClasses, AreTheNetworksNamePixels) {
    BandWorkers one(1), three(3);
    for (const auto& [w, h] : {std::pair{97, 61}, std::pair{64, 130}, std::pair{1, 1}}) {
        Frame f = RandomFrame(w, h, 1, 1, static_cast<uint32_t>(w * h));
        DrawOutlinedLetters(f, h / 3);
        LearnedClasses learned;
        std::vector<uint8_t> classes(static_cast<size_t>(w) * h, 0xee), threaded(classes.size(), 0xee);
        ASSERT_TRUE(learned.Classify(f.planes(), one, classes.data(), w));
        ASSERT_TRUE(learned.Classify(f.planes(), three, threaded.data(), w));
        EXPECT_EQ(classes, threaded) << w << "x" << h;

        CanonicalPlanes canonical;
        ASSERT_TRUE(MakeCanonicalPlanes(f.planes(), canonical));
        const NameNet net;
        NameLogits logits;
        net.Detect(canonical, logits);
        int64_t name_pixels = 0;
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                const bool name = logits.IsName(x, y, net.threshold());
                ASSERT_EQ(classes[static_cast<size_t>(y) * w + x], name ? kCountsAsTrigger | kCountsAsConfirm : 0)
                    << w << "x" << h << " at " << x << "," << y;
                name_pixels += name;
            }
        EXPECT_EQ(learned.counts().blocks, int64_t{canonical.blocks_w} * canonical.blocks_h);
        if (w == 97) {
            EXPECT_GT(name_pixels, 0) << "the outlined letters give some name pixels";
        }
        if (w > 1) {
            EXPECT_GT(learned.counts().candidates, 0) << "the frame must reach the network";
        }

        // The network alone leaves the same logits and counts, on one thread or three.
        const std::vector<int32_t> classified = learned.logits().logits;
        const NameBandCounts counts = learned.counts();
        for (BandWorkers* workers : {&one, &three}) {
            LearnedClasses alone;
            ASSERT_TRUE(alone.Detect(f.planes(), *workers));
            EXPECT_EQ(alone.logits().logits, classified) << w << "x" << h;
            EXPECT_EQ(alone.counts().blocks, counts.blocks);
            EXPECT_EQ(alone.counts().candidates, counts.candidates);
        }
    }
}

// 4:1:1 and 4:1:0 chroma is widened to 4:2:x by repeating samples: the same classes as planes
// widened by hand.
TEST(LearnedClasses, CoarseChromaIsWidened) {
    BandWorkers workers(2);
    for (const auto& [sx, sy] : {std::pair{2, 0}, std::pair{2, 2}}) {
        constexpr int32_t w = 45, h = 38;
        const Frame coarse = RandomFrame(w, h, sx, sy, 7);
        Frame wide{w, h, 1, std::min(sy, 1), coarse.y, {}, {}};
        const int32_t cw = (w + 1) >> 1, ch = (h + (1 << wide.sy) - 1) >> wide.sy;
        const int32_t coarse_w = (w + (1 << sx) - 1) >> sx;
        for (int32_t y = 0; y < ch; ++y)
            for (int32_t x = 0; x < cw; ++x) {
                const size_t from = static_cast<size_t>((y << wide.sy) >> sy) * coarse_w + ((x << 1) >> sx);
                wide.u.push_back(coarse.u[from]);
                wide.v.push_back(coarse.v[from]);
            }
        LearnedClasses learned;
        std::vector<uint8_t> a(static_cast<size_t>(w) * h), b(a.size());
        ASSERT_TRUE(learned.Classify(coarse.planes(), workers, a.data(), w));
        ASSERT_TRUE(learned.Classify(wide.planes(), workers, b.data(), w));
        EXPECT_EQ(a, b) << sx << "," << sy;
    }
}

TEST(LearnedClasses, KeyClassesJoinInTheirArea) {
    constexpr int32_t w = 40, h = 50;
    const std::vector<uint8_t> keys(static_cast<size_t>(w) * h, kCountsAsConfirm);
    struct Case {
        KeyClassesArea area;
        int32_t left, top, bottom;  // the pixels that take the key classes: x >= left, top <= y < bottom
    };
    const Case cases[] = {
        {{StripArea{10, 5}, false}, 10, 5, 5 + kNameStripRows},
        {{StripArea{0, 40}, false}, 0, 40, h},   // a strip running off the bottom edge
        {{StripArea{60, 5}, false}, w, 5, 5},    // right of the frame: nothing
        {{StripArea{-3, -8}, false}, 0, 0, 12},  // above and left of the frame: its rows inside
        {{StripArea{10, 5}, true}, 0, 0, h},     // the whole frame
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> classes(keys.size(), kCountsAsTrigger);
        AddKeyClasses(keys.data(), w, h, c.area, classes.data());
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                const bool inside = x >= c.left && y >= c.top && y < c.bottom;
                ASSERT_EQ(classes[static_cast<size_t>(y) * w + x],
                          inside ? kCountsAsTrigger | kCountsAsConfirm : kCountsAsTrigger)
                    << c.area.strip.left << "," << c.area.strip.top << " at " << x << "," << y;
            }
    }
}
