// The check's verdict on clusters: the C++ features and the verdict network's logits against the
// numpy reference (bench/leaks/cluster_features.py, training/feature_net_int.py) on the committed
// fixture, and the shipped weights' shape.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "names/check_verdict.h"
#include "names/cluster_features.h"
#include "names/feature_net.h"
#include "names/hit_clusters.h"
#include "names/name_clusters.h"
#include "names/name_planes.h"

namespace {

// FeatureNetLogit gets a bare pointer to the features, with no length. The weights' input count
// must therefore equal the length of the feature array, or the network would read past it or
// ignore its end.
TEST(CheckVerdict, TheWeightsReadTheClustersFeatures) {
    EXPECT_EQ(CheckFeatureNet(kCheckVerdictWeights), nullptr);
    EXPECT_EQ(kCheckVerdictWeights.inputs, kClusterFeatureCount);
}

// Holds both the finder's inputs (planes, logits, thresholds) and the reference's answers: each
// cluster's box, features and logit.
struct Fixture {
    int32_t w = 0, h = 0, threshold = 0, sure = 0;
    CanonicalPlanes planes;
    NameLogits logits;
    struct Cluster {
        int32_t x0, y0, x1, y1;
        ClusterFeatures features;
        int64_t logit;
    };
    std::vector<Cluster> clusters;
};

// Values are read strictly in file order, and the labels between them are skipped into word
// without being compared. On false, f may be partly filled and must not be used.
bool Read(Fixture& f) {
    std::ifstream in(std::string(ORVANE_NAME_FIXTURES) + "/check_verdict.txt");
    std::string line, word;
    if (!std::getline(in, line)) return false;  // what made it
    in >> word >> f.w >> f.h >> word >> f.threshold >> word >> f.sure;
    // Both sides must be even because the block counts and chroma sizes below divide without
    // rounding up. A 6x4 frame has 24 luma samples and 6 in each chroma plane, which is 3x2
    // blocks.
    if (!in || f.w % 2 || f.h % 2) return false;
    CanonicalPlanes& p = f.planes;
    p.width = f.w;
    p.height = f.h;
    p.blocks_w = f.w / 2;
    p.blocks_h = f.h / 2;
    p.y.resize(static_cast<size_t>(f.w) * f.h);
    p.u.resize(p.y.size() / 4);
    p.v.resize(p.y.size() / 4);
    for (std::vector<uint8_t>* plane : {&p.y, &p.u, &p.v})
        for (uint8_t& v : *plane) {
            // Each sample goes through an int because >> into a uint8_t reads one character: "17"
            // would come out as the codes of '1' and '7'.
            int n = 0;
            if (!(in >> n)) return false;
            v = static_cast<uint8_t>(n);
        }
    f.logits.blocks_w = f.w / 2;
    f.logits.blocks_h = f.h / 2;
    // There is one logit for each luma pixel, so four for each block.
    f.logits.logits.resize(p.y.size());
    for (int32_t& v : f.logits.logits)
        if (!(in >> v)) return false;
    size_t count = 0;
    int features = 0;
    in >> word >> count >> word >> features;
    // The count of features is fixed in the code. A file written with another count would shift
    // every later number into the wrong field, so it is refused before any cluster is read.
    if (!in || features != kClusterFeatureCount) return false;
    f.clusters.resize(count);
    for (Fixture::Cluster& c : f.clusters) {
        in >> c.x0 >> c.y0 >> c.x1 >> c.y1;
        for (int16_t& v : c.features) in >> v;
        in >> c.logit;
    }
    // A stream that has failed stays failed, so this one check covers all the cluster reads above.
    return static_cast<bool>(in);
}

TEST(CheckVerdict, FeaturesAndLogitsMatchTheReferenceOnTheFixture) {
    Fixture f;
    ASSERT_TRUE(Read(f)) << "tests/names/fixtures/check_verdict.txt";
    ASSERT_GE(f.clusters.size(), 3u);
    const LumaPlane luma{f.planes.y.data(), f.planes.y_stride()};
    NameClusters finder;
    const std::vector<NameCluster>& found = finder.Find(f.logits, luma, f.w, f.h, f.threshold, f.sure, kClusterReach);
    // Clusters are paired by index, so the finder's order is tested too, and unequal counts must
    // stop the test before the loop indexes f.clusters.
    ASSERT_EQ(found.size(), f.clusters.size());
    ClusterFeatureReader reader;
    std::set<int64_t> logits;
    for (size_t i = 0; i < found.size(); ++i) {
        const NameCluster& c = found[i];
        const Fixture::Cluster& want = f.clusters[i];
        EXPECT_EQ(c.x0, want.x0) << "cluster " << i;
        EXPECT_EQ(c.y0, want.y0) << "cluster " << i;
        EXPECT_EQ(c.x1, want.x1) << "cluster " << i;
        EXPECT_EQ(c.y1, want.y1) << "cluster " << i;
        // One reader serves all the clusters, so anything it wrongly kept from one would show in
        // the features of the next.
        const ClusterFeatures got = reader.Read(c, f.logits, f.planes, f.threshold);
        for (int32_t k = 0; k < kClusterFeatureCount; ++k)
            EXPECT_EQ(got[k], want.features[k]) << "cluster " << i << ", " << kClusterFeatureNames[k];
        // The network is fed the reference's features, not those just computed, so a wrong feature
        // does not also show up as a wrong logit.
        EXPECT_EQ(FeatureNetLogit(kCheckVerdictWeights, want.features.data()), want.logit) << "cluster " << i;
        logits.insert(want.logit);
    }
    // Clusters this different get different logits: the comparison reaches the network's weights.
    EXPECT_EQ(logits.size(), found.size());
}

}  // namespace
