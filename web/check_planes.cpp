/*
 * Converts packed RGB to three full-size planes laid end to end in one buffer that the object owns
 * and reuses; the returned view only points into it.
 */
#include "web/check_planes.h"

#include <cstddef>

namespace {

// BT.601 with Kr 0.299 and Kb 0.114, full range, in 16.16 fixed point with rounding.
constexpr int32_t kShift = 16, kRound = 1 << (kShift - 1);
constexpr int32_t kYr = 19595, kYg = 38470, kYb = 7471;        // 0.299, 0.587, 0.114
// Each chroma row sums to zero, so any grey gives exactly 128.
constexpr int32_t kCbR = -11059, kCbG = -21709, kCbB = 32768;  // -0.168736, -0.331264, 0.5
constexpr int32_t kCrR = 32768, kCrG = -27439, kCrB = -5329;   // 0.5, -0.418688, -0.081312

uint8_t Clamp8(int32_t v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

}  // namespace

YuvPlanes CheckPlanes::From(const uint8_t* rgb, int32_t w, int32_t h) {
    const size_t plane = static_cast<size_t>(w) * h;
    // Growing may move the buffer, so the plane pointers are taken only afterwards.
    samples_.resize(3 * plane);
    uint8_t* y = samples_.data();
    uint8_t* cb = y + plane;
    uint8_t* cr = cb + plane;
    for (size_t i = 0; i < plane; ++i) {
        const int32_t r = rgb[3 * i], g = rgb[3 * i + 1], b = rgb[3 * i + 2];
        y[i] = Clamp8((kYr * r + kYg * g + kYb * b + kRound) >> kShift);
        // Pure blue needs the clamp: (32768 * 255 + 32768) >> 16 is 128, and 128 + 128 = 256 would
        // wrap to 0.
        cb[i] = Clamp8(128 + ((kCbR * r + kCbG * g + kCbB * b + kRound) >> kShift));
        cr[i] = Clamp8(128 + ((kCrR * r + kCrG * g + kCrB * b + kRound) >> kShift));
    }
    YuvPlanes p;
    p.width = w;
    p.height = h;
    p.y = y;
    p.cb = cb;
    p.cr = cr;
    p.y_stride = p.cb_stride = p.cr_stride = w;
    return p;
}
