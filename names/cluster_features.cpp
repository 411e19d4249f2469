/*
 * Turns one cluster of name pixels into a fixed vector of int16 values, using integer arithmetic
 * throughout. Read walks the cluster's box twice: the first pass gathers histograms, sums and row
 * and column marks, and the second measures colour spread and dark pixels against the means the
 * first one gave. Luma steps are then summed over the box and over a wider area around it, and
 * each result is clamped into its slot. The row and column marks live in members reused between
 * calls, so one reader must not serve two threads at once.
 */
#include "names/cluster_features.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdlib>
#include <limits>

// The position here is the index Read writes to in its result, so an entry added or moved must
// change in both places, along with kClusterFeatureCount.
const char* const kClusterFeatureNames[kClusterFeatureCount] = {
    "pixels",
    "sure",
    "peak_steps",
    "width",
    "height",
    "sure_width",
    "sure_height",
    "fill_per_mille",
    "sure_per_mille",
    "down_per_mille",
    "logit_q50_steps",
    "logit_q90_steps",
    "logit_mean_steps",
    "rows_with_name",
    "columns_with_name",
    "column_groups",
    "box_down_per_mille",
    "box_luma_p10",
    "box_luma_p50",
    "box_luma_p90",
    "name_luma_mean",
    "box_down_step16",
    "box_right_step16",
    "around_down_per_mille",
    "aspect_per_cent",
    "dark_around_per_mille",
    "name_cb_mean",
    "name_cr_mean",
    "name_chroma_spread",
    "dark_cb_mean",
    "dark_cr_mean",
};

namespace {

// One bin per kLogitFeatureStep over the threshold; the last bin also takes everything beyond it,
// so a quantile never reports more than 1023 steps.
constexpr int32_t kLogitBins = 1024;
// Rows above and below the box, and columns beside it, that the look around it takes in: a
// blurred block reaches past the few rows of its streaks that the network takes for text.
constexpr int32_t kAroundRows = 8, kAroundColumns = 4;
// How much darker than the strokes a pixel is to count as their outline.
constexpr int32_t kOutlineDrop = 40;

// Saturates instead of wrapping: a count of 40000 becomes 32767, not a negative number.
int16_t Clamp16(int64_t v) {
    return static_cast<int16_t>(
        std::clamp<int64_t>(v, std::numeric_limits<int16_t>::min(), std::numeric_limits<int16_t>::max()));
}

int64_t PerMille(int64_t part, int64_t whole) { return whole > 0 ? part * 1000 / whole : 0; }

// Steps down per thousand along, as NameCluster::DownPerMille takes them (capped for the int16).
int64_t StepRatio(int64_t down, int64_t right) {
    // A flat area has no direction and reads as balanced (1000); steps down with none along get
    // the cap, as the ratio has no finite value.
    if (right == 0) return down == 0 ? 1000 : 8000;
    return std::min<int64_t>(down * 1000 / right, 8000);
}

// The smallest value v of a histogram at which the count up to and including v reaches `share`
// per mille of `total`.
template <size_t N>
int32_t Quantile(const std::array<int32_t, N>& histogram, int64_t total, int64_t per_mille) {
    if (total <= 0) return 0;
    // Rounded up, so the median of 5 samples asks for (2500 + 999) / 1000 = 3 of them, the third
    // smallest. At least one is wanted, or an empty bin 0 would already satisfy the test.
    const int64_t wanted = std::max<int64_t>(1, (total * per_mille + 999) / 1000);
    int64_t seen = 0;
    for (size_t v = 0; v < N; ++v) {
        seen += histogram[v];
        if (seen >= wanted) return static_cast<int32_t>(v);
    }
    return static_cast<int32_t>(N - 1);
}

struct Steps {
    int64_t down = 0, right = 0;
};

// Luma steps to the pixel below and to the pixel right, both inside the area (inclusive bounds).
Steps AreaSteps(LumaPlane luma, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    Steps s;
    for (int32_t y = y0; y <= y1; ++y) {
        const uint8_t* row = luma.y + y * luma.stride;
        for (int32_t x = x0; x <= x1; ++x) {
            // The last column and last row have no neighbour inside the area, so they add no step
            // that way; this also keeps reads within the plane when the area touches the frame's
            // edge.
            if (x < x1) s.right += std::abs(int32_t{row[x + 1]} - int32_t{row[x]});
            if (y < y1) s.down += std::abs(int32_t{row[x + luma.stride]} - int32_t{row[x]});
        }
    }
    return s;
}

}  // namespace

ClusterFeatures ClusterFeatureReader::Read(const NameCluster& c, const NameLogits& logits,
                                           const CanonicalPlanes& planes, int32_t threshold) {
    const LumaPlane luma{planes.y.data(), planes.y_stride()};
    const int32_t w = planes.width, h = planes.height;
    const ptrdiff_t chroma_stride = planes.blocks_w;
    // Chroma is held at half size both ways and centred on 128, so grey gives 0: luma pixel (5, 3)
    // reads chroma sample (2, 1).
    const auto cb = [&](int32_t x, int32_t y) { return int32_t{planes.u[(y >> 1) * chroma_stride + (x >> 1)]} - 128; };
    const auto cr = [&](int32_t x, int32_t y) { return int32_t{planes.v[(y >> 1) * chroma_stride + (x >> 1)]} - 128; };
    const int32_t bw = c.width(), bh = c.height();
    std::array<int32_t, kLogitBins> logit_bins{};
    std::array<int32_t, 256> luma_bins{};
    // Sized to this box and zeroed, so no mark from an earlier cluster survives.
    rows_.assign(static_cast<size_t>(bh), 0);
    columns_.assign(static_cast<size_t>(bw), 0);
    int64_t names = 0, name_luma = 0, logit_sum = 0, name_cb = 0, name_cr = 0;
    for (int32_t y = c.y0; y <= c.y1; ++y) {
        const uint8_t* row = luma.y + y * luma.stride;
        for (int32_t x = c.x0; x <= c.x1; ++x) {
            ++luma_bins[row[x]];
            const int32_t v = logits.At(x, y);
            // Membership is judged by the logit alone, so pixels of another cluster that fall in
            // this box count too, and `names` can differ from c.pixels.
            if (v < threshold) continue;
            const int64_t steps = (int64_t{v} - threshold) / kLogitFeatureStep;
            // Only the bin is capped; logit_sum takes the full step count, so the mean can exceed
            // what the quantiles can show.
            ++logit_bins[static_cast<size_t>(std::min<int64_t>(steps, kLogitBins - 1))];
            logit_sum += steps;
            name_luma += row[x];
            name_cb += cb(x, y);
            name_cr += cr(x, y);
            ++names;
            rows_[static_cast<size_t>(y - c.y0)] = 1;
            columns_[static_cast<size_t>(x - c.x0)] = 1;
        }
    }
    const int64_t area = int64_t{bw} * bh;
    const int64_t name_luma_mean = names ? name_luma / names : 0;
    const int64_t name_cb_mean = names ? name_cb / names : 0, name_cr_mean = names ? name_cr / names : 0;
    // The spread of the strokes' colour, and the colour of the outline around them.
    int64_t spread = 0, dark = 0, dark_cb = 0, dark_cr = 0;
    for (int32_t y = c.y0; y <= c.y1; ++y) {
        const uint8_t* row = luma.y + y * luma.stride;
        for (int32_t x = c.x0; x <= c.x1; ++x) {
            // Needs the finished chroma means, hence a second pass over the same pixels.
            if (logits.At(x, y) >= threshold)
                spread += std::abs(cb(x, y) - name_cb_mean) + std::abs(cr(x, y) - name_cr_mean);
            // With a stroke mean of 180, luma 140 and below counts as dark; with a mean under 40
            // nothing can.
            if (row[x] <= name_luma_mean - kOutlineDrop) {
                ++dark;
                dark_cb += cb(x, y);
                dark_cr += cr(x, y);
            }
        }
    }
    int32_t rows_with_name = 0, columns_with_name = 0, column_groups = 0;
    for (uint8_t r : rows_) rows_with_name += r;
    for (size_t x = 0; x < columns_.size(); ++x) {
        columns_with_name += columns_[x];
        // A group starts at a marked column whose left neighbour is unmarked: marks 1 1 0 1 make
        // two groups.
        column_groups += columns_[x] && (x == 0 || !columns_[x - 1]);
    }
    const Steps box = AreaSteps(luma, c.x0, c.y0, c.x1, c.y1);
    const Steps around = AreaSteps(luma, std::max(0, c.x0 - kAroundColumns), std::max(0, c.y0 - kAroundRows),
                                   std::min(w - 1, c.x1 + kAroundColumns), std::min(h - 1, c.y1 + kAroundRows));
    // Inverted bounds mean the cluster has no sure pixels; its sure width and height are then 0.
    const bool cores = c.sure_x0 <= c.sure_x1;
    ClusterFeatures f{};
    f[0] = Clamp16(c.pixels);
    f[1] = Clamp16(c.sure);
    f[2] = Clamp16(c.peak / kLogitFeatureStep);
    f[3] = Clamp16(bw);
    f[4] = Clamp16(bh);
    f[5] = Clamp16(cores ? c.sure_x1 - c.sure_x0 + 1 : 0);
    f[6] = Clamp16(cores ? c.sure_y1 - c.sure_y0 + 1 : 0);
    f[7] = Clamp16(PerMille(c.pixels, area));
    f[8] = Clamp16(PerMille(c.sure, c.pixels));
    f[9] = Clamp16(StepRatio(c.down_steps, c.right_steps));
    f[10] = Clamp16(Quantile(logit_bins, names, 500));
    f[11] = Clamp16(Quantile(logit_bins, names, 900));
    f[12] = Clamp16(names ? logit_sum / names : 0);
    f[13] = Clamp16(rows_with_name);
    f[14] = Clamp16(columns_with_name);
    f[15] = Clamp16(column_groups);
    f[16] = Clamp16(StepRatio(box.down, box.right));
    f[17] = Clamp16(Quantile(luma_bins, area, 100));
    f[18] = Clamp16(Quantile(luma_bins, area, 500));
    f[19] = Clamp16(Quantile(luma_bins, area, 900));
    f[20] = Clamp16(name_luma_mean);
    // Mean step per pixel in sixteenths, which keeps a fraction in an integer: an average of 2.5
    // is stored as 40.
    f[21] = Clamp16(area ? box.down * 16 / area : 0);
    f[22] = Clamp16(area ? box.right * 16 / area : 0);
    f[23] = Clamp16(StepRatio(around.down, around.right));
    // Relies on the box having at least one row, since the height is the divisor.
    f[24] = Clamp16(int64_t{bw} * 100 / bh);
    f[25] = Clamp16(PerMille(dark, area));
    f[26] = Clamp16(name_cb_mean);
    f[27] = Clamp16(name_cr_mean);
    f[28] = Clamp16(names ? spread * 16 / names : 0);
    f[29] = Clamp16(dark ? dark_cb / dark : 0);
    f[30] = Clamp16(dark ? dark_cr / dark : 0);
    return f;
}
