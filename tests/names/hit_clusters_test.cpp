// Small clusters of hits are grain: which hits lose their confirm class, and the union-find
// version against the walk from hit to hit.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "masking/class_detection.h"
#include "names/hit_clusters.h"

namespace {

constexpr uint8_t kBoth = kCountsAsTrigger | kCountsAsConfirm;
constexpr StripArea kNoStrip{0, 100000};

// A plane of w x h with runs of pixels of both classes: each pixel of a run of two or more is a
// hit (each touches the other's trigger class).
struct HitRun {
    int x, y, length;
};
std::vector<uint8_t> PlaneOfRuns(int w, int h, const std::vector<HitRun>& runs) {
    std::vector<uint8_t> plane(static_cast<size_t>(w) * h);
    for (const HitRun& r : runs)
        for (int i = 0; i < r.length; ++i) plane[static_cast<size_t>(r.y) * w + r.x + i] = kBoth;
    return plane;
}

int ConfirmPixels(const std::vector<uint8_t>& plane) {
    int n = 0;
    for (uint8_t c : plane) n += (c & kCountsAsConfirm) != 0;
    return n;
}

TEST(HitClusters, ClustersSmallerThanANameLoseTheirConfirmClass) {
    struct Case {
        const char* what;
        std::vector<HitRun> runs;
        StripArea strip;
        int confirm_left;  // confirm-class pixels after the drop
    };
    const int least = kLeastClusterHits, half = kLeastClusterHits / 2, reach = kClusterReach;
    const Case cases[] = {
        {"a cluster of the least size stays", {{5, 5, least}}, kNoStrip, least},
        {"one hit fewer goes", {{5, 5, least - 1}}, kNoStrip, 0},
        {"two halves within reach along the row join",
         {{2, 5, half}, {2 + half + reach - 1, 5, half}},
         kNoStrip,
         least},
        {"two halves one pixel farther stay apart", {{2, 5, half}, {2 + half + reach, 5, half}}, kNoStrip, 0},
        {"within reach along the column", {{5, 2, half}, {5, 2 + reach, half}}, kNoStrip, least},
        {"one row farther", {{5, 2, half}, {5, 2 + reach + 1, half}}, kNoStrip, 0},
        {"diagonally within reach", {{2, 2, half}, {2 + half - 1 + reach, 2 + reach, half}}, kNoStrip, least},
        {"a chain of small pieces is one cluster", {{0, 0, 4}, {8, 3, 4}, {16, 6, 4}, {24, 9, 4}}, kNoStrip, least},
        {"the name strip keeps its pixels", {{5, 12, 6}}, StripArea{0, 10}, 6},
        {"only the part in the strip stays", {{5, 29, 6}, {5, 30, 6}}, StripArea{0, 10}, 6},
        {"the strip starts at its left column", {{5, 12, 6}}, StripArea{8, 10}, 3},
        {"a cluster at the frame's corners", {{0, 0, 2}, {46, 39, 2}}, kNoStrip, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> plain = PlaneOfRuns(48, 40, c.runs), fast = plain;
        const std::vector<uint8_t> before = plain;
        DropSmallHitClustersPlain(plain.data(), 48, 40, c.strip);
        HitClusters clusters;
        clusters.DropSmall(fast.data(), 48, 40, c.strip);
        EXPECT_EQ(ConfirmPixels(plain), c.confirm_left);
        EXPECT_EQ(fast, plain);
        for (size_t i = 0; i < before.size(); ++i)
            ASSERT_EQ(plain[i] & kCountsAsTrigger, before[i] & kCountsAsTrigger) << "trigger classes stay";
    }
}

TEST(HitClusters, ConfirmPixelsThatAreNoHitsStay) {
    // A lone confirm pixel and one beside nothing but other confirm pixels: no hit, no cluster.
    std::vector<uint8_t> plane(20 * 10);
    plane[3 * 20 + 3] = kCountsAsConfirm;
    plane[6 * 20 + 10] = plane[6 * 20 + 11] = kCountsAsConfirm;
    plane[8 * 20 + 15] = kCountsAsTrigger;
    const std::vector<uint8_t> before = plane;
    HitClusters clusters;
    clusters.DropSmall(plane.data(), 20, 10, kNoStrip);
    EXPECT_EQ(plane, before);
}

TEST(HitClusters, CopyLeavesTheGivenPlaneAlone) {
    const std::vector<uint8_t> plane = PlaneOfRuns(40, 8, {{34, 1, 3}, {2, 5, kLeastClusterHits + 2}});
    HitClusters clusters;
    const uint8_t* kept = clusters.WithoutSmall(plane.data(), 40, 8, kNoStrip);
    std::vector<uint8_t> expected = plane;
    DropSmallHitClustersPlain(expected.data(), 40, 8, kNoStrip);
    EXPECT_EQ(std::vector<uint8_t>(kept, kept + plane.size()), expected);
    EXPECT_EQ(ConfirmPixels(plane), 3 + kLeastClusterHits + 2);
    EXPECT_EQ(ConfirmPixels(expected), kLeastClusterHits + 2);
}

// The learned detector's pixels keep a larger least cluster: a run that the key classes keep
// goes, in both forms, and a run of the larger size stays.
TEST(HitClusters, TheLeastClusterIsTheCallersToSet) {
    const std::vector<uint8_t> plane =
        PlaneOfRuns(120, 20, {{2, 1, kLeastClusterHits + 2}, {2, 15, kLeastLearnedClusterHits}});
    for (const int32_t least : {kLeastClusterHits, kLeastLearnedClusterHits}) {
        std::vector<uint8_t> plain = plane, fast = plane;
        DropSmallHitClustersPlain(plain.data(), 120, 20, kNoStrip, least);
        HitClusters clusters;
        clusters.DropSmall(fast.data(), 120, 20, kNoStrip, least);
        EXPECT_EQ(plain, fast) << least;
        EXPECT_EQ(ConfirmPixels(plain), least == kLeastClusterHits ? ConfirmPixels(plane) : kLeastLearnedClusterHits)
            << least;
        const uint8_t* kept = clusters.WithoutSmall(plane.data(), 120, 20, kNoStrip, least);
        EXPECT_EQ(std::vector<uint8_t>(kept, kept + plane.size()), plain) << least;
    }
}

TEST(HitClusters, UnionFindIsThePlainWalkBitForBit) {
    std::mt19937 rng(23);
    HitClusters clusters;  // one object across rounds, as a run of frames uses it
    for (int round = 0; round < 400; ++round) {
        const int w = 1 + static_cast<int>(rng() % 90), h = 1 + static_cast<int>(rng() % 60);
        // From nearly empty planes (small clusters far apart) to dense ones (large ones), with
        // stray bits the classes never carry.
        const auto density = static_cast<unsigned>(2 + rng() % 60);
        std::vector<uint8_t> plain(static_cast<size_t>(w) * h);
        for (uint8_t& c : plain)
            c = rng() % density == 0 ? static_cast<uint8_t>(rng() % 4 | (rng() % 8 == 0 ? 0x80 : 0)) : 0;
        const StripArea strip{static_cast<int32_t>(rng() % (w + 5)),
                              rng() % 3 == 0 ? 100000 : static_cast<int32_t>(rng() % (h + 5))};
        std::vector<uint8_t> fast = plain;
        DropSmallHitClustersPlain(plain.data(), w, h, strip);
        clusters.DropSmall(fast.data(), w, h, strip);
        ASSERT_EQ(fast, plain) << w << "x" << h << " round " << round;
    }
}

}  // namespace
