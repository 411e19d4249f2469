/*
 * Takes the confirm bits away from hits that stand in groups too small to count. Hits belong
 * together when a chain of steps, each at most kClusterReach columns and rows, connects them. The
 * plain version floods from pixel to pixel; HitClusters gathers each row's hits into runs and
 * joins those instead. Both read the hits into a plane of their own before changing a class, so
 * clearing one cluster cannot alter another.
 */
#include "names/hit_clusters.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>

#include "masking/class_detection.h"
#include "names/run_links.h"
#include "names/temporal_classes.h"

namespace {

// Clears the confirm bits and leaves a class's other bits as they are.
constexpr uint8_t kNotConfirm = static_cast<uint8_t>(~kCountsAsConfirm);

}  // namespace

void DropSmallHitClustersPlain(uint8_t* classes, int32_t w, int32_t h, StripArea strip, int32_t least_hits) {
    if (w <= 0 || h <= 0) return;
    const size_t pixels = static_cast<size_t>(w) * static_cast<size_t>(h);
    std::vector<uint8_t> hits(pixels), seen(pixels);
    HitsOfClasses(classes, w, h, hits.data());
    std::vector<size_t> cluster;
    for (size_t start = 0; start < pixels; ++start) {
        if (!hits[start] || seen[start]) continue;
        cluster.assign(1, start);
        seen[start] = 1;
        // The list is both the queue and the cluster's members. It grows while it is walked, hence
        // an index, which survives a reallocation.
        for (size_t next = 0; next < cluster.size(); ++next) {
            const int32_t x = static_cast<int32_t>(cluster[next] % static_cast<size_t>(w));
            const int32_t y = static_cast<int32_t>(cluster[next] / static_cast<size_t>(w));
            for (int32_t ny = std::max(0, y - kClusterReach); ny <= std::min(h - 1, y + kClusterReach); ++ny)
                for (int32_t nx = std::max(0, x - kClusterReach); nx <= std::min(w - 1, x + kClusterReach); ++nx) {
                    const size_t at = static_cast<size_t>(ny) * static_cast<size_t>(w) + static_cast<size_t>(nx);
                    if (hits[at] && !seen[at]) {
                        seen[at] = 1;
                        cluster.push_back(at);
                    }
                }
        }
        // A cluster of exactly least_hits stays.
        if (cluster.size() >= static_cast<size_t>(least_hits)) continue;
        for (const size_t at : cluster) {
            const int32_t x = static_cast<int32_t>(at % static_cast<size_t>(w));
            const int32_t y = static_cast<int32_t>(at / static_cast<size_t>(w));
            // Hits in the strip add to their cluster's size, but keep their bits even when it is
            // too small.
            if (!strip.Holds(x, y)) classes[at] &= kNotConfirm;
        }
    }
}

void HitClusters::DropSmall(uint8_t* classes, int32_t w, int32_t h, StripArea strip, int32_t least_hits) {
    if (w <= 0 || h <= 0) return;
    const size_t width = static_cast<size_t>(w);
    hits_.resize(width * static_cast<size_t>(h));
    HitsOfClassesRows(classes, w, h, hits_.data());
    runs_.clear();
    row_first_.resize(static_cast<size_t>(h) + 1);
    for (int32_t y = 0; y < h; ++y) {
        // Row y's runs are those from row_first_[y] up to row_first_[y + 1].
        row_first_[static_cast<size_t>(y)] = static_cast<uint32_t>(runs_.size());
        const uint8_t* row = hits_.data() + static_cast<size_t>(y) * width;
        const size_t row_begin = runs_.size();
        const auto add = [&](int32_t x) {
            // The first test keeps a run from continuing one of the row above. With a reach of 3,
            // hits at columns 10, 13 and 17 give a run 10..13 of two hits and a run 17..17 of one.
            if (runs_.size() > row_begin && x - runs_.back().last <= kClusterReach) {
                runs_.back().last = x;
                ++runs_.back().hits;
            } else {
                runs_.push_back(Run{x, x, 1});
            }
        };
        // Most of a row holds no hit: eight pixels a look, then each hit among them.
        int32_t x = 0;
        for (; x + 8 <= w; x += 8) {
            uint64_t bytes;
            std::memcpy(&bytes, row + x, 8);
            while (bytes) {
                // The first pixel's byte is the word's lowest on a little-endian machine.
                constexpr bool little = std::endian::native == std::endian::little;
                const int at = (little ? std::countr_zero(bytes) : std::countl_zero(bytes)) / 8;
                add(x + at);
                // Clears the hit's whole byte, so that the next search finds the next pixel.
                bytes &= ~(uint64_t{0xFF} << (little ? 8 * at : 56 - 8 * at));
            }
        }
        for (; x < w; ++x)
            if (row[x]) add(x);
    }
    // One entry past the last row, which gives that row's runs their end.
    row_first_[static_cast<size_t>(h)] = static_cast<uint32_t>(runs_.size());
    const uint32_t count = static_cast<uint32_t>(runs_.size());
    if (count == 0) return;

    parent_.resize(count);
    size_.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        parent_[i] = i;
        size_[i] = runs_[i].hits;
    }
    const auto root = [&](uint32_t i) { return RunRoot(parent_, i); };
    const auto join = [&](uint32_t a, uint32_t b) {
        a = root(a);
        b = root(b);
        if (a == b) return;
        // The larger cluster's root stays root, and only a root's size_ holds the cluster's total.
        if (size_[a] < size_[b]) std::swap(a, b);
        parent_[b] = a;
        size_[a] += size_[b];
    };
    // Runs of one row already lie more than the reach apart, so what remains to be joined is
    // between rows.
    LinkRunsWithinReach(runs_, row_first_, h, kClusterReach, join);
    // Sizes are final only after the last join, so clearing waits for a second walk over the rows.
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* row = classes + static_cast<size_t>(y) * width;
        const uint8_t* hit = hits_.data() + static_cast<size_t>(y) * width;
        for (uint32_t i = row_first_[static_cast<size_t>(y)]; i < row_first_[static_cast<size_t>(y) + 1]; ++i) {
            if (size_[root(i)] >= static_cast<uint32_t>(least_hits)) continue;
            // A run may span gaps, and the pixels in them that are no hits must keep their
            // classes.
            for (int32_t x = runs_[i].first; x <= runs_[i].last; ++x)
                if (hit[x] && !strip.Holds(x, y)) row[x] &= kNotConfirm;
        }
    }
}

const uint8_t* HitClusters::WithoutSmall(const uint8_t* classes, int32_t w, int32_t h, StripArea strip,
                                         int32_t least_hits) {
    // Works on a copy, so the caller's classes stay unchanged. The result lasts until the next
    // call and must not be passed back in as classes, since assign cannot copy a vector from
    // itself.
    kept_.assign(classes, classes + static_cast<size_t>(std::max(w, 0)) * static_cast<size_t>(std::max(h, 0)));
    DropSmall(kept_.data(), w, h, strip, least_hits);
    return kept_.data();
}
