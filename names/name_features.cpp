#include "names/name_features.h"

#include <algorithm>

void BlockFeaturesRow(const NameNetWeights& weights, const CanonicalPlanes& planes, int32_t by, int32_t pad, int32_t i0,
                      int32_t i1, int16_t* out) {
    by = std::clamp(by, 0, planes.blocks_h - 1);
    const uint8_t* y0 = planes.y_row(2 * by);
    const uint8_t* y1 = planes.y_row(2 * by + 1);
    const uint8_t* u = planes.u.data() + by * ptrdiff_t{planes.blocks_w};
    const uint8_t* v = planes.v.data() + by * ptrdiff_t{planes.blocks_w};
    for (int32_t i = i0; i < i1; ++i) {
        const int32_t bx = std::clamp(i - pad, 0, planes.blocks_w - 1);
        const int32_t lumas[4] = {y0[2 * bx], y0[2 * bx + 1], y1[2 * bx], y1[2 * bx + 1]};
        int16_t* f = out + ptrdiff_t{i} * kNameFeatures;
        for (int k = 0; k < 4; ++k) f[k] = static_cast<int16_t>(lumas[k] - 128);
        f[4] = static_cast<int16_t>(u[bx] - 128);
        f[5] = static_cast<int16_t>(v[bx] - 128);
        for (int k = 0; k < 4; ++k) {
            f[6 + 2 * k] = weights.lut_y[2 * lumas[k]];
            f[7 + 2 * k] = weights.lut_y[2 * lumas[k] + 1];
        }
        const int8_t* uv = weights.lut_uv + ((u[bx] >> 2) * 64 + (v[bx] >> 2)) * 4;
        for (int k = 0; k < 4; ++k) f[14 + k] = uv[k];
    }
}

int32_t CandidateRow(const CanonicalPlanes& planes, int32_t by, int32_t ymin, int32_t cmin, uint8_t* candidates,
                     const NameKernels& kernels) {
    const int32_t h = 2 * planes.blocks_h;
    // Thresholds outside the samples' range: a test every pixel passes, or none does.
    if (ymin > 255 || cmin > 255) {
        std::fill_n(candidates, planes.blocks_w, uint8_t{0});
        return 0;
    }
    const uint8_t* rows[4];
    for (int32_t k = 0; k < 4; ++k) rows[k] = planes.y_row(std::clamp(2 * by - 1 + k, 0, h - 1));
    kernels.candidate_blocks(rows, 2 * planes.blocks_w, static_cast<uint8_t>(std::max(ymin, 0)),
                             static_cast<uint8_t>(std::max(cmin, 0)), candidates);
    int32_t count = 0;
    for (int32_t bx = 0; bx < planes.blocks_w; ++bx) count += candidates[bx];
    return count;
}
