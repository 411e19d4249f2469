#include "names/covered_block.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "masking/fill_colour.h"

namespace {

// Drift of a filled sample from its colour after a lossy encoding, in 8-bit steps.
constexpr double kFillLumaDrift = 6.0, kFillChromaDrift = 6.0;
// A strip is filled when this share of its samples has one fill colour; of the area's strips,
// one in kFilledShareOf (and at least one) must be.
constexpr double kFilledShare = 0.6;
constexpr int kFilledShareOf = 4;
// A band is blurred when its luma matches the blur worked out again and either
// - the match is close (within kStreakMisfit of the luma's variance, which is at least
//   kLeastVariance: flat ground matches anything): the streaks of the text around the block are
//   repeated; re-encoded blocks miss by 0.05 to 0.25 of their variance, text by more than all of
//   it, and smooth ground, which may match as closely, is told by its chroma: it matches the
//   unseeded mean better than the blur (by more than kChromaSlack); or
// - the match is rough (within kLumaMisfit or kMostMisfit of the variance) and the chroma shows
//   the seed's pull: it misses the blur by at most kSeedShare of what it misses the unseeded
//   mean, which is at least kLeastSeedMisfit, so there is a pull to see. Blocks give 0.05 to
//   0.65, ground and text mostly 0.85 and more, since nothing pulls them to grey.
constexpr double kLeastVariance = 25.0;
constexpr double kStreakMisfit = 0.25;
constexpr double kLumaMisfit = 16.0;
constexpr double kMostMisfit = 0.5;
constexpr double kSeedShare = 0.6;
constexpr double kLeastSeedMisfit = 5.0;
constexpr double kChromaSlack = 1.0;
// Host luma of the blur's grey seed and of full white.
constexpr int32_t kSeedLuma = 2000, kWhiteLuma = 4096;
// Steps below full white that still count as white after an encoding.
constexpr double kWhiteDrift = 2.0;

}  // namespace

CoverLook::CoverLook(PlaneColours colours) {
    const FillMode modes[] = {DarkBlue, Black, White, Magenta};
    for (size_t i = 0; i < fills_.size(); ++i) {
        const PixelYC c = FillColour(modes[i]);
        fills_[i] = KeyAsSample(c.y, c.cb, c.cr, colours);
    }
    seed_ = KeyAsSample(kSeedLuma, 0, 0, colours);
    white_luma_ = KeyAsSample(kWhiteLuma, 0, 0, colours).y - kWhiteDrift;
}

double CoverLook::FillShare(const YuvPlanes& f, int32_t x0, int32_t y0, int32_t x1, int32_t y1) const {
    std::array<int64_t, 4> near_fill{};
    int64_t samples = 0;
    for (int32_t y = y0; y < y1; ++y) {
        const uint8_t* row = f.y + y * f.y_stride;
        const uint8_t* cb = f.cb + (y >> f.shift_y) * f.cb_stride;
        const uint8_t* cr = f.cr + (y >> f.shift_y) * f.cr_stride;
        for (int32_t x = x0; x < x1; ++x) {
            ++samples;
            for (size_t i = 0; i < fills_.size(); ++i)
                near_fill[i] += std::abs(row[x] - fills_[i].y) <= kFillLumaDrift &&
                                std::abs(cb[x >> f.shift_x] - fills_[i].cb) <= kFillChromaDrift &&
                                std::abs(cr[x >> f.shift_x] - fills_[i].cr) <= kFillChromaDrift;
        }
    }
    if (samples == 0) return 0.0;
    return static_cast<double>(*std::max_element(near_fill.begin(), near_fill.end())) / static_cast<double>(samples);
}

BlurMeans CoverLook::BlurAt(const YuvPlanes& f, int32_t x, int32_t y) const {
    // The windows of the filter's VerticalBlur: rows y - 20 to y - 11 when y >= 20, rows y + 10 to
    // y + 19 when they lie in the frame; full white left out; the seed counted once.
    double sy = 0.0, scb = 0.0, scr = 0.0;
    int count = 0;
    const int32_t cx = x >> f.shift_x;
    auto window = [&](int32_t first) {
        for (int32_t r = first; r < first + 10; ++r) {
            const uint8_t v = f.y[r * f.y_stride + x];
            if (v >= white_luma_) continue;
            sy += v;
            scb += f.cb[(r >> f.shift_y) * f.cb_stride + cx];
            scr += f.cr[(r >> f.shift_y) * f.cr_stride + cx];
            ++count;
        }
    };
    if (y >= 20) window(y - 20);
    if (y + 20 <= f.height) window(y + 10);
    const double n = count + 1, plain = std::max(1, count);
    return BlurMeans{(seed_.y + sy) / n,           (seed_.cb + scb) / n,           (seed_.cr + scr) / n,
                     count ? sy / plain : seed_.y, count ? scb / plain : seed_.cb, count ? scr / plain : seed_.cr};
}

BlurFit CoverLook::FitBlur(const YuvPlanes& f, int32_t x0, int32_t y0, int32_t x1, int32_t y1) const {
    double sum = 0.0, squares = 0.0, misses = 0.0, chroma_misses = 0.0, unseeded_misses = 0.0;
    int64_t n = 0;
    auto square = [](double v) { return v * v; };
    for (int32_t y = y0; y < y1; ++y)
        for (int32_t x = x0; x < x1; ++x) {
            const double v = f.y[y * f.y_stride + x];
            const double cb = f.cb[(y >> f.shift_y) * f.cb_stride + (x >> f.shift_x)];
            const double cr = f.cr[(y >> f.shift_y) * f.cr_stride + (x >> f.shift_x)];
            const BlurMeans m = BlurAt(f, x, y);
            sum += v;
            squares += v * v;
            misses += square(v - m.y);
            chroma_misses += square(cb - m.cb) + square(cr - m.cr);
            unseeded_misses += square(cb - m.cb_plain) + square(cr - m.cr_plain);
            ++n;
        }
    BlurFit fit;
    if (n == 0) return fit;
    const double count = static_cast<double>(n), mean = sum / count;
    fit.variance = std::max(0.0, squares / count - mean * mean);
    fit.misfit = misses / count;
    fit.chroma_misfit = chroma_misses / count;
    fit.chroma_unseeded_misfit = unseeded_misses / count;
    return fit;
}

bool CoverLook::Blurred(const BlurFit& fit) {
    const bool streaks = fit.variance >= kLeastVariance && fit.misfit <= kStreakMisfit * fit.variance &&
                         fit.chroma_misfit <= fit.chroma_unseeded_misfit + kChromaSlack;
    const bool seed = fit.misfit <= std::max(kLumaMisfit, kMostMisfit * fit.variance) &&
                      fit.chroma_unseeded_misfit >= kLeastSeedMisfit &&
                      fit.chroma_misfit <= kSeedShare * fit.chroma_unseeded_misfit;
    return streaks || seed;
}

bool CoverLook::Filled(const YuvPlanes& f, int32_t x0, int32_t y0, int32_t x1, int32_t y1) const {
    int filled = 0, strips = 0;
    for (int32_t sx = x0; sx < x1; sx += kStripWidth) {
        // A last strip narrower than a strip joins the one before it.
        const int32_t end = x1 - (sx + kStripWidth) < kStripWidth ? x1 : sx + kStripWidth;
        ++strips;
        filled += FillShare(f, sx, y0, end, y1) >= kFilledShare;
        if (end == x1) break;
    }
    return filled > 0 && filled * kFilledShareOf >= strips;
}

bool CoverLook::BlurredRows(const YuvPlanes& f, int32_t x0, int32_t y0, int32_t x1, int32_t y1) const {
    // Strip by strip, as for a fill: the block need not reach over the whole area.
    int blurred = 0, strips = 0;
    for (int32_t sx = x0; sx < x1; sx += kStripWidth) {
        const int32_t sx1 = x1 - (sx + kStripWidth) < kStripWidth ? x1 : sx + kStripWidth;
        ++strips;
        bool strip_blurred = false;
        for (int32_t by = y0; by < y1 && !strip_blurred; by += kBandHeight) {
            const int32_t by1 = y1 - (by + kBandHeight) < kBandHeight ? y1 : by + kBandHeight;
            const BlurFit fit = FitBlur(f, sx, by, sx1, by1);
            strip_blurred = Blurred(fit);
            if (by1 == y1) break;
        }
        blurred += strip_blurred;
        if (sx1 == x1) break;
    }
    return blurred > 0 && blurred * kFilledShareOf >= strips;
}

bool CoverLook::Covered(const YuvPlanes& f, CoverArea a) const {
    const int32_t x0 = std::max(0, a.x), y0 = std::max(0, a.y);
    const int32_t x1 = std::min(f.width, a.x + a.w), y1 = std::min(f.height, a.y + a.h);
    if (x1 - x0 < kStripWidth / 2 || y1 - y0 < 4) return false;
    // The rows above and below, as far inside the frame as they reach.
    const int32_t above0 = std::max(0, y0 - kAroundGap - kAroundRows), above1 = std::max(0, y0 - kAroundGap);
    const int32_t below0 = std::min(f.height, y1 + kAroundGap),
                  below1 = std::min(f.height, y1 + kAroundGap + kAroundRows);
    auto ends = [&](auto&& covered) {
        return (above1 - above0 < 2 || !covered(above0, above1)) && (below1 - below0 < 2 || !covered(below0, below1));
    };
    if (Filled(f, x0, y0, x1, y1) && ends([&](int32_t r0, int32_t r1) { return Filled(f, x0, r0, x1, r1); }))
        return true;
    return BlurredRows(f, x0, y0, x1, y1) &&
           ends([&](int32_t r0, int32_t r1) { return Blurred(FitBlur(f, x0, r0, x1, r1)); });
}
