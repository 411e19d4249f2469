/*
 * Judges a frame in two stages: the learned detector's logits are gathered into clusters, then
 * each cluster is weighed by hand-set limits and, when the rule asks for it, by a second network.
 * Find refills the same three vectors on each call. Every cluster is kept with its judgement, but
 * boxes and pixels are stored for suspects alone.
 */
#include "names/name_suspects.h"

#include <algorithm>
#include <cstdint>

NameSuspects::NameSuspects(SuspectRule rule, const NameNetWeights& weights, const FeatureNetWeights& verdict)
    : rule_(rule), verdict_(verdict), learned_(weights) {}

bool NameSuspects::Judge(const NameCluster& c) const {
    return c.pixels >= rule_.least_pixels && c.sure >= rule_.least_sure && c.peak >= rule_.least_peak &&
           c.height() >= rule_.least_height && c.DownPerMille() >= rule_.least_down_per_mille;
}

bool NameSuspects::Find(const NamePlanes& planes, BandWorkers& workers) {
    // Cleared ahead of both early returns, so that a failed call leaves nothing of the last frame
    // behind.
    weighed_.clear();
    boxes_.clear();
    name_pixels_.clear();
    if (planes.width <= 0 || planes.height <= 0) return false;
    if (!learned_.Detect(planes, workers)) return false;
    const NameLogits& logits = learned_.logits();
    const int32_t threshold = learned_.net().threshold();
    // Summed in 64 bits and then held at INT32_MAX: a threshold of 2147000000 with a margin of
    // 1000000 gives 2148000000, which int32_t cannot hold.
    const int64_t sure = int64_t{threshold} + rule_.sure_margin;
    const int32_t sure_level = static_cast<int32_t>(std::min<int64_t>(sure, INT32_MAX));
    // The luma the network read, as the verdict's features take it: the same steps whatever the
    // file's coding.
    const CanonicalPlanes& read = learned_.canonical();
    for (const NameCluster& c : clusters_.Find(logits, LumaPlane{read.y.data(), read.y_stride()}, planes.width,
                                               planes.height, threshold, sure_level, kClusterReach)) {
        WeighedCluster& weighed = weighed_.emplace_back(WeighedCluster{c, false, false, {}, INT64_MIN});
        if (c.pixels >= kVerdictLeastPixels) {
            weighed.by_rule = Judge(c);
            weighed.features = features_.Read(c, logits, learned_.canonical(), threshold);
            weighed.logit = FeatureNetLogit(verdict_, weighed.features.data());
            // The network can only take out what the rule passed, never add to it.
            weighed.suspect = weighed.by_rule && (!rule_.learned || weighed.logit >= verdict_.threshold);
        }
        const bool suspect = weighed.suspect;
        if (!suspect) continue;
        // The box of the letters the detector is sure of: the outline and the fringe around them
        // would reach past the block the pairing left beside a covered name.
        const bool cores = c.sure_x0 <= c.sure_x1;
        // Without sure pixels the sure range is empty and the whole cluster's box serves. Corners
        // are inclusive, so columns 10 to 14 make a width of 5.
        const int32_t x0 = cores ? c.sure_x0 : c.x0, y0 = cores ? c.sure_y0 : c.y0;
        const int32_t x1 = cores ? c.sure_x1 : c.x1, y1 = cores ? c.sure_y1 : c.y1;
        boxes_.push_back(
            LeakBox{x0, y0, x1 - x0 + 1, y1 - y0 + 1, c.pixels, c.sure, c.peak, c.DownPerMille(), c.height()});
        // Walks the cluster's full box, not the narrower sure one, so fringe pixels are listed
        // too.
        for (int32_t y = c.y0; y <= c.y1; ++y)
            for (int32_t x = c.x0; x <= c.x1; ++x)
                if (logits.At(x, y) >= threshold) name_pixels_.push_back(TextEdge{x, y, x, y});
    }
    return true;
}
