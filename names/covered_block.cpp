#include "names/covered_block.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "masking/fill_colour.h"

namespace {

// Drift of a filled sample from its colour after a lossy encoding, in 8-bit steps.
constexpr double kFillLumaDrift = 6.0, kFillChromaDrift = 6.0;
// A strip is filled when this share of its samples has one fill colour.
constexpr double kFilledShare = 0.6;
// A blurred strip: rows change by at most this much on average, and its columns differ from
// each other by this much more than rows do.
constexpr double kBlurDownSteps = 2.0;
constexpr double kStreakFactor = 2.5, kStreakSteps = 2.0;
// Strips of the area that must look covered: one in four, at least one.
constexpr int kCoveredShareOf = 4;

}  // namespace

CoverLook::CoverLook(PlaneColours colours) {
    const FillMode modes[] = {DarkBlue, Black, White, Magenta};
    for (size_t i = 0; i < fills_.size(); ++i) {
        const PixelYC c = FillColour(modes[i]);
        fills_[i] = KeyAsSample(c.y, c.cb, c.cr, colours);
    }
}

StripLook CoverLook::Look(const YuvPlanes& f, int32_t x0, int32_t y0, int32_t x1, int32_t y1) const {
    std::array<int64_t, 4> near_fill{};
    int64_t down = 0, across = 0, down_n = 0, across_n = 0, samples = 0;
    for (int32_t y = y0; y < y1; ++y) {
        const uint8_t* row = f.y + y * f.y_stride;
        const uint8_t* cb = f.cb + (y >> f.shift_y) * f.cb_stride;
        const uint8_t* cr = f.cr + (y >> f.shift_y) * f.cr_stride;
        for (int32_t x = x0; x < x1; ++x) {
            ++samples;
            if (y + 1 < y1) {
                down += std::abs(row[x] - row[x + f.y_stride]);
                ++down_n;
            }
            if (x + 1 < x1) {
                across += std::abs(row[x] - row[x + 1]);
                ++across_n;
            }
            for (size_t i = 0; i < fills_.size(); ++i)
                near_fill[i] += std::abs(row[x] - fills_[i].y) <= kFillLumaDrift &&
                                std::abs(cb[x >> f.shift_x] - fills_[i].cb) <= kFillChromaDrift &&
                                std::abs(cr[x >> f.shift_x] - fills_[i].cr) <= kFillChromaDrift;
        }
    }
    StripLook look{};
    if (samples == 0) return look;
    look.fill_share = static_cast<double>(*std::max_element(near_fill.begin(), near_fill.end())) / static_cast<double>(samples);
    look.down_steps = down_n ? static_cast<double>(down) / static_cast<double>(down_n) : 0.0;
    look.across_steps = across_n ? static_cast<double>(across) / static_cast<double>(across_n) : 0.0;
    return look;
}

bool CoverLook::CoveredStrip(const StripLook& look) {
    if (look.fill_share >= kFilledShare) return true;
    return look.down_steps <= kBlurDownSteps && look.across_steps >= kStreakFactor * look.down_steps + kStreakSteps;
}

std::pair<int, int> CoverLook::CoveredStrips(const YuvPlanes& f, int32_t x0, int32_t y0, int32_t x1,
                                             int32_t y1) const {
    y0 = std::max(0, y0);
    y1 = std::min(f.height, y1);
    if (y1 - y0 < 2) return {0, 0};
    int covered = 0, strips = 0;
    for (int32_t sx = x0; sx < x1; sx += kStripWidth) {
        // A narrow last strip joins the one before it.
        const int32_t end = x1 - (sx + kStripWidth) < kStripWidth / 2 ? x1 : sx + kStripWidth;
        ++strips;
        covered += CoveredStrip(Look(f, sx, y0, end, y1));
        if (end == x1) break;
    }
    return {covered, strips};
}

bool CoverLook::Covered(const YuvPlanes& f, CoverArea a) const {
    const int32_t x0 = std::max(0, a.x), y0 = std::max(0, a.y);
    const int32_t x1 = std::min(f.width, a.x + a.w), y1 = std::min(f.height, a.y + a.h);
    if (x1 - x0 < kStripWidth / 2 || y1 - y0 < 4) return false;
    const auto [covered, strips] = CoveredStrips(f, x0, y0, x1, y1);
    if (covered == 0 || covered * kCoveredShareOf < strips) return false;
    // Ground that looks so all around is no block.
    const auto [above, n_above] = CoveredStrips(f, x0, y0 - kBandGap - kBandRows, x1, y0 - kBandGap);
    const auto [below, n_below] = CoveredStrips(f, x0, y1 + kBandGap, x1, y1 + kBandGap + kBandRows);
    return above == 0 && below == 0;
}
