// The host's own conversion between 8-bit RGB and its YC pixels, and the exact way back.
//
// Forward is the host's integer formula, split into one table per channel and component so a
// pixel costs nine lookups and six additions. The way back is a fixed-point BT.601 inverse with
// rounding: it returns every RGB colour from its forward image exactly, and clamps anything else
// (painted colours, values outside the forward image) into 0..255.
#pragma once

#include <cstddef>
#include <cstdint>

#include "plugin/host_records.h"

struct HostColourTables {
    int32_t y[3][256];   // contributions of R, G and B to y
    int32_t cb[3][256];  // ... to cb
    int32_t cr[3][256];  // ... to cr
};

const HostColourTables& ColourTables();

inline PixelYC RgbToYc(uint8_t r, uint8_t g, uint8_t b) {
    const HostColourTables& t = ColourTables();
    return PixelYC{static_cast<int16_t>(t.y[0][r] + t.y[1][g] + t.y[2][b]),
                   static_cast<int16_t>(t.cb[0][r] + t.cb[1][g] + t.cb[2][b]),
                   static_cast<int16_t>(t.cr[0][r] + t.cr[1][g] + t.cr[2][b])};
}

struct Rgb {
    uint8_t r, g, b;
};

// 255/4096 and the BT.601 factors in 16-bit fixed point; every product of an int16 value fits in
// 32 bits with room for the sums.
namespace host_colour_detail {
inline constexpr int32_t kShift = 16;
inline constexpr int32_t kLuma = 4080;             // 255/4096 * 65536, exact
inline constexpr int32_t kCrToR = 5720;            // 1.402 * 4080
inline constexpr int32_t kCbToG = -1404;           // -0.344136 * 4080
inline constexpr int32_t kCrToG = -2914;           // -0.714136 * 4080
inline constexpr int32_t kCbToB = 7230;            // 1.772 * 4080
inline constexpr int32_t kRound = 1 << (kShift - 1);
inline uint8_t Clamp8(int32_t v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }
}  // namespace host_colour_detail

inline Rgb YcToRgb(PixelYC p) {
    using namespace host_colour_detail;
    const int32_t luma = kLuma * p.y + kRound;
    return Rgb{Clamp8((luma + kCrToR * p.cr) >> kShift), Clamp8((luma + kCbToG * p.cb + kCrToG * p.cr) >> kShift),
               Clamp8((luma + kCbToB * p.cb) >> kShift)};
}

// Whole rows of packed RGB24 (3 bytes a pixel) to YC and back.
void RgbRowToYc(const uint8_t* rgb, PixelYC* out, int32_t width);

// Writes back only the pixels whose YC value differs from `before`: a pixel the filter copied
// keeps its RGB bytes untouched. Marks each changed pixel with 1 in `changed` (if given), others 0.
// Returns the number of changed pixels.
int32_t YcRowToRgbWhereChanged(const PixelYC* before, const PixelYC* after, uint8_t* rgb, uint8_t* changed,
                               int32_t width);
