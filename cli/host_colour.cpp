/*
 * Converts rows of RGB to YC, and back only where the filter changed a pixel. The way back
 * compares rows in runs of 64 pixels; a run with a difference goes to WriteBackRun, which settles
 * each pixel.
 */
#include "cli/host_colour.h"

#include <algorithm>
#include <cstring>

namespace {

int32_t WriteBackRun(const PixelYC* before, const PixelYC* after, uint8_t* rgb, uint8_t* changed, int32_t from,
                     int32_t to) {
    int32_t count = 0;
    for (int32_t x = from; x < to; ++x) {
        const PixelYC a = before[x], b = after[x];
        const bool differs = a.y != b.y || a.cb != b.cb || a.cr != b.cr;
        if (changed) changed[x] = differs;
        if (!differs) continue;
        const Rgb c = YcToRgb(b);
        rgb[3 * x] = c.r;
        rgb[3 * x + 1] = c.g;
        rgb[3 * x + 2] = c.b;
        ++count;
    }
    return count;
}

}  // namespace

void RgbRowToYc(const uint8_t* rgb, PixelYC* out, int32_t width) {
    for (int32_t x = 0; x < width; ++x, rgb += 3) out[x] = RgbToYc(rgb[0], rgb[1], rgb[2]);
}

int32_t YcRowToRgbWhereChanged(const PixelYC* before, const PixelYC* after, uint8_t* rgb, uint8_t* changed,
                               int32_t width) {
    // Most of a frame is copied by the filter: equal runs are skipped with one block compare.
    constexpr int32_t kRun = 64;
    int32_t count = 0;
    for (int32_t start = 0; start < width; start += kRun) {
        // The last run is shorter when the width is no multiple of 64: width 100 gives 0 to 63,
        // then 64 to 99.
        const int32_t end = std::min(width, start + kRun);
        if (std::memcmp(before + start, after + start, sizeof(PixelYC) * static_cast<size_t>(end - start)) == 0) {
            // A skipped run still has its flags cleared, since the caller's buffer may hold those
            // of an earlier frame.
            if (changed) std::memset(changed + start, 0, static_cast<size_t>(end - start));
            continue;
        }
        count += WriteBackRun(before, after, rgb, changed, start, end);
    }
    return count;
}
