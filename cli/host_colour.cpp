#include "cli/host_colour.h"


namespace {

// The host's formula, one term per channel; `>>` on a negative value is an arithmetic shift.
constexpr HostColourTables BuildTables() {
    constexpr int32_t kY[3][2] = {{4918, 354}, {9655, 585}, {1875, 523}};
    constexpr int32_t kCb[3][2] = {{-2775, 240}, {-5449, 515}, {8224, 256}};
    constexpr int32_t kCr[3][2] = {{8224, 256}, {-6887, 110}, {-1337, 646}};
    HostColourTables t{};
    for (int c = 0; c < 3; ++c)
        for (int32_t v = 0; v < 256; ++v) {
            t.y[c][v] = (kY[c][0] * v + kY[c][1]) >> 10;
            t.cb[c][v] = (kCb[c][0] * v + kCb[c][1]) >> 10;
            t.cr[c][v] = (kCr[c][0] * v + kCr[c][1]) >> 10;
        }
    return t;
}

constexpr HostColourTables kTables = BuildTables();

}  // namespace

const HostColourTables& ColourTables() { return kTables; }

void RgbRowToYc(const uint8_t* rgb, PixelYC* out, int32_t width) {
    for (int32_t x = 0; x < width; ++x, rgb += 3) out[x] = RgbToYc(rgb[0], rgb[1], rgb[2]);
}

int32_t YcRowToRgbWhereChanged(const PixelYC* before, const PixelYC* after, uint8_t* rgb, uint8_t* changed,
                               int32_t width) {
    int32_t count = 0;
    for (int32_t x = 0; x < width; ++x) {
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
