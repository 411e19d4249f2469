/*
 * Groups name pixels, those whose logit reaches the threshold, into clusters in two ways: a
 * breadth-first walk from pixel to pixel, and a union-find over runs of each row. Both first ask
 * Covers, and give no clusters when the logits are too few for the frame. Find works in passes
 * that depend on each other: it cuts every row into runs, links runs within reach, then adds each
 * run to the cluster of its root. Its scratch vectors and its result are members, so the reference
 * it returns holds the clusters only until the next call.
 */
#include "names/name_clusters.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <limits>

#include "names/run_links.h"

namespace {

// The difference is taken in 64 bits and capped, since a high logit less a very negative threshold
// can pass int32's end. Callers pass only logits at or above the threshold, so the result is never
// negative.
int32_t Above(int32_t logit, int32_t threshold) {
    const int64_t d = int64_t{logit} - threshold;
    return static_cast<int32_t>(std::min<int64_t>(d, std::numeric_limits<int32_t>::max()));
}

// A row of logits is 2 * blocks_w long, not w: a frame 5 pixels wide has 3 blocks a row, and its
// row 2 starts at logit 12.
const int32_t* LogitRow(const NameLogits& logits, int32_t y) {
    return logits.logits.data() + static_cast<size_t>(y) * 2 * static_cast<size_t>(logits.blocks_w);
}

// Whether the logits cover the frame: two logits a block each way.
bool Covers(const NameLogits& logits, int32_t w, int32_t h) {
    // The order matters: once w and h are positive and the doubled block counts reach them, the
    // counts are positive too, so the casts to size_t below cannot wrap.
    return w > 0 && h > 0 && 2 * int64_t{logits.blocks_w} >= w && 2 * int64_t{logits.blocks_h} >= h &&
           logits.logits.size() >= 4 * static_cast<size_t>(logits.blocks_w) * static_cast<size_t>(logits.blocks_h);
}

// The luma steps at (x, y) to the pixel below and to the pixel right, 0 past the frame's edge.
int32_t DownStep(LumaPlane luma, int32_t x, int32_t y, int32_t h) {
    if (y + 1 >= h) return 0;
    const uint8_t* at = luma.y + y * luma.stride + x;
    return std::abs(int32_t{at[luma.stride]} - int32_t{at[0]});
}
int32_t RightStep(LumaPlane luma, int32_t x, int32_t y, int32_t w) {
    if (x + 1 >= w) return 0;
    const uint8_t* at = luma.y + y * luma.stride + x;
    return std::abs(int32_t{at[1]} - int32_t{at[0]});
}

// A cluster of one pixel, its sure box empty.
NameCluster Start(int32_t x, int32_t y) {
    // These extremes give way to the first sure pixel in AddSure's min and max. The counts start
    // at 0, so the caller still has to add the starting pixel itself.
    const int32_t none = std::numeric_limits<int32_t>::max(), below = std::numeric_limits<int32_t>::min();
    return NameCluster{x, y, x, y, none, none, below, below, 0, 0, 0, 0, 0};
}

// Takes a stretch of one row, so that the walk can add a single pixel (x0 == x1) and Find a whole
// run's sure columns.
void AddSure(NameCluster& c, int32_t x0, int32_t x1, int32_t y) {
    c.sure_x0 = std::min(c.sure_x0, x0);
    c.sure_x1 = std::max(c.sure_x1, x1);
    c.sure_y0 = std::min(c.sure_y0, y);
    c.sure_y1 = std::max(c.sure_y1, y);
}

}  // namespace

int32_t NameCluster::DownPerMille() const {
    // Without steps to the right there is nothing to divide by: steps down alone count as the
    // largest ratio. Otherwise the quotient is cut to a whole number, 30 down and 40 right giving
    // 750.
    if (right_steps == 0) return down_steps == 0 ? 1000 : std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(
        std::min<int64_t>(down_steps * 1000 / right_steps, std::numeric_limits<int32_t>::max()));
}

std::vector<NameCluster> NameClustersPlain(const NameLogits& logits, LumaPlane luma, int32_t w, int32_t h,
                                           int32_t threshold, int32_t sure_level, int32_t reach) {
    std::vector<NameCluster> out;
    if (!Covers(logits, w, h)) return out;
    const size_t pixels = static_cast<size_t>(w) * static_cast<size_t>(h);
    std::vector<uint8_t> seen(pixels);
    std::vector<size_t> walk;
    const auto logit = [&](int32_t x, int32_t y) { return LogitRow(logits, y)[x]; };
    for (int32_t sy = 0; sy < h; ++sy)
        for (int32_t sx = 0; sx < w; ++sx) {
            const size_t start = static_cast<size_t>(sy) * static_cast<size_t>(w) + static_cast<size_t>(sx);
            if (seen[start] || logit(sx, sy) < threshold) continue;
            NameCluster c = Start(sx, sy);
            // The walk is a queue of pixel indices, y * w + x, that is never popped. A pixel is
            // marked seen when it is queued, not when it is visited, so none is queued or counted
            // twice.
            walk.assign(1, start);
            seen[start] = 1;
            // The loop goes by index and asks for the size each time, because push_back below
            // lengthens the vector and may move its storage.
            for (size_t next = 0; next < walk.size(); ++next) {
                const int32_t x = static_cast<int32_t>(walk[next] % static_cast<size_t>(w));
                const int32_t y = static_cast<int32_t>(walk[next] / static_cast<size_t>(w));
                const int32_t v = logit(x, y);
                c.x0 = std::min(c.x0, x);
                c.x1 = std::max(c.x1, x);
                c.y0 = std::min(c.y0, y);
                c.y1 = std::max(c.y1, y);
                ++c.pixels;
                c.sure += v >= sure_level;
                if (v >= sure_level) AddSure(c, x, x, y);
                c.peak = std::max(c.peak, Above(v, threshold));
                c.down_steps += DownStep(luma, x, y, h);
                c.right_steps += RightStep(luma, x, y, w);
                // The square of reach is cut at the frame's edges. With reach 2, a name pixel at
                // column 4 takes in one at column 6 across a gap at 5, but not one at 7.
                for (int32_t ny = std::max(0, y - reach); ny <= std::min(h - 1, y + reach); ++ny)
                    for (int32_t nx = std::max(0, x - reach); nx <= std::min(w - 1, x + reach); ++nx) {
                        const size_t at = static_cast<size_t>(ny) * static_cast<size_t>(w) + static_cast<size_t>(nx);
                        if (!seen[at] && logit(nx, ny) >= threshold) {
                            seen[at] = 1;
                            walk.push_back(at);
                        }
                    }
            }
            out.push_back(c);
        }
    return out;
}

const std::vector<NameCluster>& NameClusters::Find(const NameLogits& logits, LumaPlane luma, int32_t w, int32_t h,
                                                   int32_t threshold, int32_t sure_level, int32_t reach) {
    // Cleared before the check below, so that a frame the logits do not cover returns no clusters
    // rather than the last frame's.
    clusters_.clear();
    runs_.clear();
    if (!Covers(logits, w, h)) return clusters_;
    // One entry more than there are rows: row y's runs are those from row_first_[y] up to, not
    // including, row_first_[y + 1], for the last row too.
    row_first_.resize(static_cast<size_t>(h) + 1);
    for (int32_t y = 0; y < h; ++y) {
        row_first_[static_cast<size_t>(y)] = static_cast<uint32_t>(runs_.size());
        const int32_t* row = LogitRow(logits, y);
        // Marks where this row's runs begin. Without it, a pixel near the left edge would pass the
        // distance test against a run of an earlier row and lengthen it.
        const size_t row_begin = runs_.size();
        for (int32_t x = 0; x < w; ++x) {
            // Most of a frame is no name: eight pixels a look, skipped when none reaches the
            // threshold.
            if ((x & 7) == 0 && x + 8 <= w) {
                int32_t most = row[x];
                for (int32_t k = 1; k < 8; ++k) most = std::max(most, row[x + k]);
                if (most < threshold) {
                    // With the loop's own ++x this lands on the next multiple of 8. The last w % 8
                    // columns are looked at one by one.
                    x += 7;
                    continue;
                }
            }
            const int32_t v = row[x];
            if (v < threshold) continue;
            const int32_t sure = v >= sure_level, peak = Above(v, threshold);
            const int32_t down = DownStep(luma, x, y, h), right = RightStep(luma, x, y, w);
            // With reach 2, name pixels at columns 4, 6 and 9 make two runs, 4 to 6 and 9 alone. A
            // run may thus span pixels below the threshold, which its counts leave out.
            if (runs_.size() > row_begin && x - runs_.back().last <= reach) {
                Run& r = runs_.back();
                r.last = x;
                ++r.pixels;
                r.sure += sure;
                if (sure) {
                    r.sure_first = std::min(r.sure_first, x);
                    r.sure_last = x;
                }
                r.peak = std::max(r.peak, peak);
                r.down_steps += down;
                r.right_steps += right;
            } else {
                // A run without a sure pixel gets a first column beyond any other and a last of
                // -1, so the min above works for its first sure pixel and the last pass can tell
                // that it has none.
                runs_.push_back(Run{x, x, y, sure ? x : std::numeric_limits<int32_t>::max(), sure ? x : -1, 1, sure,
                                    peak, down, right});
            }
        }
    }
    row_first_[static_cast<size_t>(h)] = static_cast<uint32_t>(runs_.size());
    const uint32_t count = static_cast<uint32_t>(runs_.size());
    // Every run starts as its own root. This must stand before the linking, since join reads and
    // writes parent_.
    parent_.resize(count);
    for (uint32_t i = 0; i < count; ++i) parent_[i] = i;
    const auto root = [&](uint32_t i) { return RunRoot(parent_, i); };
    // The earlier run stays the root, so that a cluster's root is its first run.
    const auto join = [&](uint32_t a, uint32_t b) {
        a = root(a);
        b = root(b);
        if (a == b) return;
        if (a > b) std::swap(a, b);
        parent_[b] = a;
    };
    LinkRunsWithinReach(runs_, row_first_, h, reach, join);
    // By root run, the index of its cluster in clusters_, or -1 while it has none.
    slot_.assign(count, -1);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t r = root(i);
        const Run& run = runs_[i];
        // A root is the lowest run of its cluster, so it is met first: clusters come out in the
        // order of their first pixel, and Start gets that pixel. Later runs lie on the same row or
        // further down, which is why y0 needs no min below.
        if (slot_[r] < 0) {
            slot_[r] = static_cast<int32_t>(clusters_.size());
            clusters_.push_back(Start(run.first, run.y));
        }
        NameCluster& c = clusters_[static_cast<size_t>(slot_[r])];
        c.x0 = std::min(c.x0, run.first);
        c.x1 = std::max(c.x1, run.last);
        c.y1 = std::max(c.y1, run.y);
        c.pixels += run.pixels;
        c.sure += run.sure;
        if (run.sure_first <= run.sure_last) AddSure(c, run.sure_first, run.sure_last, run.y);
        c.peak = std::max(c.peak, run.peak);
        c.down_steps += run.down_steps;
        c.right_steps += run.right_steps;
    }
    return clusters_;
}
