// The clusters of the learned detector's name pixels: the union-find over runs against the plain
// walk from pixel to pixel, on random logits dense and sparse, at every reach; and the evidence
// each cluster carries on a frame drawn by hand.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "names/name_clusters.h"

namespace {

struct Frame {
    int32_t w, h;
    NameLogits logits;
    std::vector<uint8_t> luma;
    LumaPlane Luma() const { return LumaPlane{luma.data(), w}; }
};

Frame Blank(int32_t w, int32_t h, int32_t below) {
    Frame f{w, h, {}, std::vector<uint8_t>(static_cast<size_t>(w) * h, 100)};
    f.logits.blocks_w = (w + 1) / 2;
    f.logits.blocks_h = (h + 1) / 2;
    f.logits.logits.assign(4 * static_cast<size_t>(f.logits.blocks_w) * f.logits.blocks_h, below);
    return f;
}

int32_t& At(Frame& f, int32_t x, int32_t y) {
    return f.logits.logits[static_cast<size_t>(y) * 2 * f.logits.blocks_w + x];
}

void ExpectSame(const NameCluster& a, const NameCluster& b, const std::string& where) {
    EXPECT_EQ(a.x0, b.x0) << where;
    EXPECT_EQ(a.y0, b.y0) << where;
    EXPECT_EQ(a.x1, b.x1) << where;
    EXPECT_EQ(a.y1, b.y1) << where;
    EXPECT_EQ(a.sure_x0, b.sure_x0) << where;
    EXPECT_EQ(a.sure_y0, b.sure_y0) << where;
    EXPECT_EQ(a.sure_x1, b.sure_x1) << where;
    EXPECT_EQ(a.sure_y1, b.sure_y1) << where;
    EXPECT_EQ(a.pixels, b.pixels) << where;
    EXPECT_EQ(a.sure, b.sure) << where;
    EXPECT_EQ(a.peak, b.peak) << where;
    EXPECT_EQ(a.down_steps, b.down_steps) << where;
    EXPECT_EQ(a.right_steps, b.right_steps) << where;
}

TEST(NameClusters, UnionFindGivesThePlainWalksClusters) {
    std::mt19937 random(5);
    NameClusters clusters;
    const int32_t threshold = -1000, sure_level = 5000;
    for (int round = 0; round < 400; ++round) {
        // Odd sizes, a logit plane one column and row larger where they are; densities from a
        // few scattered pixels to frames almost full; logits at the extremes now and then.
        const int32_t w = 1 + static_cast<int32_t>(random() % 70), h = 1 + static_cast<int32_t>(random() % 40);
        const int32_t reach = 1 + static_cast<int32_t>(random() % 8);
        const auto density = static_cast<uint32_t>(1 + random() % 60);
        Frame f = Blank(w, h, kNoNameLogit);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                f.luma[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(random());
                if (random() % 100 >= density) continue;
                const uint32_t kind = random() % 8;
                At(f, x, y) = kind == 0   ? std::numeric_limits<int32_t>::max()
                              : kind == 1 ? threshold
                              : kind == 2 ? sure_level
                                          : threshold + static_cast<int32_t>(random() % 12000);
            }
        const std::vector<NameCluster> plain =
            NameClustersPlain(f.logits, f.Luma(), w, h, threshold, sure_level, reach);
        const std::vector<NameCluster>& fast = clusters.Find(f.logits, f.Luma(), w, h, threshold, sure_level, reach);
        const std::string where = "round " + std::to_string(round) + ": " + std::to_string(w) + "x" +
                                  std::to_string(h) + " reach " + std::to_string(reach) + " density " +
                                  std::to_string(density);
        ASSERT_EQ(plain.size(), fast.size()) << where;
        for (size_t i = 0; i < plain.size(); ++i)
            ExpectSame(plain[i], fast[i], where + " cluster " + std::to_string(i));
    }
}

// Two strokes five columns apart join at reach 7 and stay apart at reach 4; the evidence of each
// is what was drawn.
TEST(NameClusters, EvidenceOfDrawnStrokes) {
    const int32_t threshold = 0, sure_level = 100;
    Frame f = Blank(20, 12, -50);
    // A vertical stroke at x 2, rows 1-8, sure in rows 3-4, over luma that steps down each row.
    for (int32_t y = 1; y <= 8; ++y) {
        At(f, 2, y) = y == 3 || y == 4 ? 150 : 10;
        for (int32_t x = 0; x < 20; ++x) f.luma[static_cast<size_t>(y) * 20 + x] = static_cast<uint8_t>(100 + 3 * y);
    }
    // A horizontal stroke at row 5, columns 8-12, one pixel far over the threshold.
    for (int32_t x = 8; x <= 12; ++x) At(f, x, 5) = x == 10 ? 900 : 20;
    NameClusters clusters;
    struct Case {
        int32_t reach;
        size_t count;
    };
    for (const Case c : {Case{7, 1}, Case{4, 2}}) {
        const std::vector<NameCluster>& found =
            clusters.Find(f.logits, f.Luma(), 20, 12, threshold, sure_level, c.reach);
        ASSERT_EQ(found.size(), c.count) << "reach " << c.reach;
        const NameCluster& first = found[0];
        EXPECT_EQ(first.x0, 2);
        EXPECT_EQ(first.y0, 1);
        EXPECT_EQ(first.sure_y0, 3);
        EXPECT_EQ(first.sure_x0, 2);
        if (c.count == 1) {
            EXPECT_EQ(first.pixels, 13);
            EXPECT_EQ(first.sure, 3);
            EXPECT_EQ(first.peak, 900);
            EXPECT_EQ(first.x1, 12);
            EXPECT_EQ(first.sure_x1, 10);
            EXPECT_EQ(first.sure_y1, 5);
        } else {
            EXPECT_EQ(first.pixels, 8);
            EXPECT_EQ(first.sure, 2);
            EXPECT_EQ(first.peak, 150);
            EXPECT_EQ(first.height(), 8);
            // Down 3 a row at each of its 8 pixels (the last row steps to the unlit row below:
            // 124 to 100), nothing along it.
            EXPECT_EQ(first.down_steps, 7 * 3 + 24);
            EXPECT_EQ(first.right_steps, 0);
            EXPECT_EQ(found[1].pixels, 5);
            EXPECT_EQ(found[1].sure_x0, 10);
            EXPECT_EQ(found[1].sure_x1, 10);
            EXPECT_EQ(found[1].height(), 1);
        }
    }
}

}  // namespace
