// The check's verdict on one frame: the learned name detector's pixels, clustered, and the
// clusters that hold the evidence of a name the frame shows. The network was trained with names
// under the filter's blurred blocks and solid fills, and the blur's streaks of covered names, as
// what is no name; such covers still draw a few weak name pixels from it, a readable name draws
// dozens of strong ones on every letter. The command and the page both decide with this.
#pragma once

#include <cstdint>
#include <vector>

#include "names/band_workers.h"
#include "names/check_net_weights.h"
#include "names/check_verdict.h"
#include "names/cluster_features.h"
#include "names/feature_net.h"
#include "names/hit_clusters.h"
#include "names/leak_detector.h"
#include "names/learned_classes.h"
#include "names/name_clusters.h"
#include "names/name_planes.h"

// What a cluster needs to be a suspected name: it passes the rule by hand (the least values
// below, as bench/leaks/tune_check.py chose them) and, with `learned`, the verdict network
// (names/check_verdict.h) on its features too. The rule keeps every name the command's tests draw,
// the pixel-font ones among them, which the network, trained on recordings of outline fonts, scores
// lower than those; the network takes out most of what the rule lets through that is no name.
// Logit levels are margins over the name network's own threshold, so that they follow it when it
// is trained again.
struct SuspectRule {
    bool learned = true;
    int32_t sure_margin = 1000000;       // a pixel at this far over the threshold is a sure one
    int32_t least_pixels = 16;           // name pixels in the cluster
    int32_t least_sure = 64;             // sure pixels in it
    int32_t least_peak = 1600000;        // its strongest pixel over the threshold
    int32_t least_height = 9;            // rows its name pixels span
    int32_t least_down_per_mille = 200;  // NameCluster::DownPerMille: letters step down as well as along
};

// Clusters smaller than this are no suspects and are not weighed: a letter that can be read shows
// more name pixels than that.
inline constexpr int32_t kVerdictLeastPixels = 8;

// A cluster with the judgement of it: the evidence the tuning reads, whether the rule by hand
// passes it, the features the verdict network reads and its logit (INT64_MIN for a cluster too
// small to be weighed).
struct WeighedCluster {
    NameCluster cluster;
    bool suspect;
    bool by_rule;
    ClusterFeatures features;
    int64_t logit;
};

class NameSuspects {
public:
    // The check's own network by default (names/check_net_weights.h): the rule's margins were
    // chosen on its logits, and the verdict network learned from its clusters.
    explicit NameSuspects(SuspectRule rule = {}, const NameNetWeights& weights = kCheckNetWeights,
                          const FeatureNetWeights& verdict = kCheckVerdictWeights);

    // The boxes of the suspected names in the frame, in the order of their first pixel, valid
    // until the next call; the network's bands shared out on `workers`. False, with no boxes,
    // for planes the detector cannot read (no pixels).
    bool Find(const NamePlanes& planes, BandWorkers& workers);
    const std::vector<LeakBox>& boxes() const { return boxes_; }
    // Every cluster of the last frame with the rule's judgement, suspects among them.
    const std::vector<WeighedCluster>& clusters() const { return weighed_; }
    // The pixels of the suspects' clusters as text edges (letter and outline the same pixel), for
    // the pairing's sorting by the filter's blocks.
    const std::vector<TextEdge>& name_pixels() const { return name_pixels_; }
    const SuspectRule& rule() const { return rule_; }
    const NameNet& net() const { return learned_.net(); }
    // The rule by hand's judgement.
    bool Judge(const NameCluster& c) const;
    const FeatureNetWeights& verdict() const { return verdict_; }

private:
    SuspectRule rule_;
    const FeatureNetWeights& verdict_;
    LearnedClasses learned_;
    ClusterFeatureReader features_;
    NameClusters clusters_;
    std::vector<WeighedCluster> weighed_;
    std::vector<LeakBox> boxes_;
    std::vector<TextEdge> name_pixels_;
};

// What the check cannot see, for its reports: a line without its newline.
inline constexpr const char* kCheckCannotSee =
    "not seen reliably: a letter or two left beside a covered name, and names in colours other "
    "than the name keys";
