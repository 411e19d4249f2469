/*
 * Carries the key colours into the file's matrix and range and fills the tables that later lookups
 * read. The constructor does all of that work; the class's other methods only read. A pair's
 * number is its place in letter_y_, outline_y_ and pair_keys_ and also its bit in each table, so
 * these must be filled together.
 */
#include "names/leak_keys.h"

#include <algorithm>
#include <cmath>

#include "masking/key_colours.h"
#include "names/host_colour.h"
#include "names/matrix_coefficients.h"

namespace {

struct Matrix {
    double kr, kb;
};

// Kr and Kb as libswscale knows the matrix: its table holds 2(1 - Kr) and 2(1 - Kb) scaled by
// 255/224 in 16.16 fixed point.
Matrix MatrixOf(int colour_space) {
    const int* t = MatrixCoefficients(colour_space);
    // Undoes the table's scaling: an entry of 104597 gives 1.402 here, and so a Kr of 0.299.
    const double crv = t[0] / 65536.0 * 224.0 / 255.0;
    const double cbu = t[1] / 65536.0 * 224.0 / 255.0;
    return Matrix{1.0 - crv / 2.0, 1.0 - cbu / 2.0};
}

double SegmentDistance(double px, double py, const PlaneSample& a, const PlaneSample& b) {
    const double dx = b.cb - a.cb, dy = b.cr - a.cr;
    const double length2 = dx * dx + dy * dy;
    // Two keys of equal chroma make the segment a point; t = 0 then measures to that point instead
    // of dividing by zero. The clamp makes a sample beyond either end measure to that end.
    double t = length2 > 0 ? ((px - a.cb) * dx + (py - a.cr) * dy) / length2 : 0.0;
    t = std::clamp(t, 0.0, 1.0);
    const double ex = a.cb + t * dx - px, ey = a.cr + t * dy - py;
    return std::sqrt(ex * ex + ey * ey);
}

}  // namespace

PlaneSample KeyAsSample(int32_t key_y, int32_t key_cb, int32_t key_cr, PlaneColours colours) {
    // The key is an 8-bit RGB colour the host's formula gives exactly; the file holds that colour
    // in its own matrix and range.
    const Rgb c =
        YcToRgb(PixelYC{static_cast<int16_t>(key_y), static_cast<int16_t>(key_cb), static_cast<int16_t>(key_cr)});
    const Matrix m = MatrixOf(colours.colour_space);
    const double luma = m.kr * c.r + (1.0 - m.kr - m.kb) * c.g + m.kb * c.b;
    const double cb = (c.b - luma) / (2.0 * (1.0 - m.kb));
    const double cr = (c.r - luma) / (2.0 * (1.0 - m.kr));
    if (colours.full_range) return PlaneSample{luma, 128.0 + cb, 128.0 + cr};
    return PlaneSample{16.0 + luma * 219.0 / 255.0, 128.0 + cb * 224.0 / 255.0, 128.0 + cr * 224.0 / 255.0};
}

LeakKeys::LeakKeys(PlaneColours colours, KeyDrift drift) : colours_(colours), chroma_(65536) {
    // Host units to 8-bit steps: the host's 4096 is 255 full-range steps.
    const double luma_steps = 255.0 / 4096.0 * (colours.full_range ? 1.0 : 219.0 / 255.0);
    const double chroma_steps = 255.0 / 4096.0 * (colours.full_range ? 1.0 : 224.0 / 255.0);
    // The default drift of 200 is about 10.7 steps in limited range and 12.5 in full range.
    luma_drift_ = drift.luma * luma_steps;
    const double chroma_drift = drift.chroma * chroma_steps;

    for (int l = 0; l < 11; ++l)
        for (int o = 0; o < 9; ++o) {
            const KeyColour& letter = ConfirmKeys[l];
            const KeyColour& outline = TriggerKeys[o];
            const PlaneSample a = KeyAsSample(letter.y, letter.cb, letter.cr, colours);
            const PlaneSample b = KeyAsSample(outline.y, outline.cb, outline.cr, colours);
            // Skipping before a number is taken keeps the pair numbers without gaps; the 99
            // possible pairs fit PairBits' 128 bits.
            if (std::abs(a.y - b.y) < kMinPairGap) continue;
            const int pair = static_cast<int>(letter_y_.size());
            pair_keys_.push_back(l * 9 + o);
            letter_y_.push_back(a.y);
            outline_y_.push_back(b.y);
            // A pair 30 steps apart is set from contrast 15 upwards. Gaps stay below 256, so entry
            // 255 holds all pairs and PairsWithin may cap there.
            for (int contrast = 0; contrast < 256; ++contrast)
                if (std::abs(a.y - b.y) <= 2.0 * contrast) within_[contrast].Set(pair);
            for (int y = 0; y < 256; ++y) {
                // Keys closer than twice the drift share some lumas, so one sample may count as
                // both letter and outline of a pair.
                if (std::abs(y - a.y) <= luma_drift_) letter_luma_[y].Set(pair);
                if (std::abs(y - b.y) <= luma_drift_) outline_luma_[y].Set(pair);
            }
            // The box around the segment, widened by the drift, limits the samples to test;
            // clamping to 0..255 keeps the index inside chroma_.
            const int cb0 = std::max(0, static_cast<int>(std::floor(std::min(a.cb, b.cb) - chroma_drift)));
            const int cb1 = std::min(255, static_cast<int>(std::ceil(std::max(a.cb, b.cb) + chroma_drift)));
            const int cr0 = std::max(0, static_cast<int>(std::floor(std::min(a.cr, b.cr) - chroma_drift)));
            const int cr1 = std::min(255, static_cast<int>(std::ceil(std::max(a.cr, b.cr) + chroma_drift)));
            for (int cb = cb0; cb <= cb1; ++cb)
                for (int cr = cr0; cr <= cr1; ++cr)
                    if (SegmentDistance(cb, cr, a, b) <= chroma_drift) chroma_[cb << 8 | cr].Set(pair);
        }
}

// Takes key indices, not a pair number. An outline outside 0..8 would alias another pair: (0, 9)
// gives the same value as (1, 0).
bool LeakKeys::HasPair(int letter, int outline) const {
    for (const int keys : pair_keys_)
        if (keys == letter * 9 + outline) return true;
    return false;
}
