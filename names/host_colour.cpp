#include "names/host_colour.h"

#include <algorithm>
#include <cstring>

namespace {

// Whether `n` pixels from `a` and `b` are equal, by 8-byte words (which the compiler vectorises).
bool PixelsEqual(const PixelYC* a, const PixelYC* b, int32_t n) {
    const size_t bytes = sizeof(PixelYC) * static_cast<size_t>(n);
    const uint8_t* pa = reinterpret_cast<const uint8_t*>(a);
    const uint8_t* pb = reinterpret_cast<const uint8_t*>(b);
    uint64_t diff = 0;
    size_t i = 0;
    for (; i + 8 <= bytes; i += 8) {
        uint64_t wa, wb;
        std::memcpy(&wa, pa + i, 8);
        std::memcpy(&wb, pb + i, 8);
        diff |= wa ^ wb;
    }
    for (; i < bytes; ++i) diff |= pa[i] ^ pb[i];
    return diff == 0;
}

// Painted pixels mostly share one colour: the last one's RGB is kept for the next.
struct LastColour {
    PixelYC yc{0, 0, 0};
    Rgb rgb = YcToRgb(PixelYC{0, 0, 0});
};

void WriteBackPixels(const PixelYC* before, const PixelYC* after, uint8_t* rgb, uint8_t* changed, int32_t from,
                     int32_t to, RowChange& change, LastColour& last) {
    for (int32_t x = from; x < to; ++x) {
        const PixelYC a = before[x], b = after[x];
        const bool differs = a.y != b.y || a.cb != b.cb || a.cr != b.cr;
        if (changed) changed[x] = differs;
        if (!differs) continue;
        if (b.y != last.yc.y || b.cb != last.yc.cb || b.cr != last.yc.cr) last = LastColour{b, YcToRgb(b)};
        const Rgb c = last.rgb;
        rgb[3 * x] = c.r;
        rgb[3 * x + 1] = c.g;
        rgb[3 * x + 2] = c.b;
        if (change.count++ == 0) change.first = x;
        change.end = x + 1;
    }
}

}  // namespace

void RgbRowToYc(const uint8_t* rgb, PixelYC* out, int32_t width) {
    for (int32_t x = 0; x < width; ++x, rgb += 3) out[x] = RgbToYc(rgb[0], rgb[1], rgb[2]);
}

RowChange YcRowWriteBack(const PixelYC* before, const PixelYC* after, uint8_t* rgb, uint8_t* changed, int32_t width) {
    // Most of a frame is copied by the filter: equal runs are skipped with one compare each, long
    // runs first (the C library's compare is the fastest way through them), then short runs
    // within a long run that differs.
    constexpr int32_t kLongRun = 64, kShortRun = 16;
    RowChange change{0, 0, 0};
    LastColour last;
    for (int32_t start = 0; start < width; start += kLongRun) {
        const int32_t end = std::min(width, start + kLongRun);
        if (std::memcmp(before + start, after + start, sizeof(PixelYC) * static_cast<size_t>(end - start)) == 0) {
            if (changed) std::memset(changed + start, 0, static_cast<size_t>(end - start));
            continue;
        }
        for (int32_t from = start; from < end; from += kShortRun) {
            const int32_t to = std::min(end, from + kShortRun);
            if (PixelsEqual(before + from, after + from, to - from)) {
                if (changed) std::memset(changed + from, 0, static_cast<size_t>(to - from));
                continue;
            }
            WriteBackPixels(before, after, rgb, changed, from, to, change, last);
        }
    }
    return change;
}
