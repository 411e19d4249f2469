// The host's own conversion between 8-bit RGB and its YC pixels, and the exact way back.
//
// Forward is the host's integer formula, split into one table per channel and component and
// packed so that a pixel costs three lookups. The way back is a fixed-point BT.601 inverse with
// rounding: it returns every RGB colour from its forward image exactly, and clamps anything else
// (painted colours, values outside the forward image) into 0..255.
#pragma once

#include <cstddef>
#include <cstdint>

#include "masking/host_records.h"

struct HostColourTables {
    int32_t y[3][256];   // contributions of R, G and B to y
    int32_t cb[3][256];  // ... to cb
    int32_t cr[3][256];  // ... to cr
};

// The host's formula, one term per channel; `>>` on a negative value is an arithmetic shift.
constexpr HostColourTables BuildHostColourTables() {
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

inline constexpr HostColourTables kHostColourTables = BuildHostColourTables();

// The same terms packed three to a word, each biased to be positive in its own 21-bit field, so
// a pixel costs three lookups and two additions; the sums cannot carry from one field into the
// next (three terms of at most 2 * kPackBias each).
namespace host_colour_detail {
inline constexpr int32_t kPackBias = 4096;
inline constexpr int kFieldBits = 21;
inline constexpr uint64_t kFieldMask = (uint64_t{1} << kFieldBits) - 1;
struct PackedTables {
    uint64_t channel[3][256];
};
constexpr PackedTables BuildPackedTables() {
    PackedTables p{};
    for (int c = 0; c < 3; ++c)
        for (int v = 0; v < 256; ++v)
            p.channel[c][v] = static_cast<uint64_t>(kHostColourTables.y[c][v] + kPackBias) |
                              static_cast<uint64_t>(kHostColourTables.cb[c][v] + kPackBias) << kFieldBits |
                              static_cast<uint64_t>(kHostColourTables.cr[c][v] + kPackBias) << (2 * kFieldBits);
    return p;
}
inline constexpr PackedTables kPackedTables = BuildPackedTables();
}  // namespace host_colour_detail

inline PixelYC RgbToYc(uint8_t r, uint8_t g, uint8_t b) {
    using namespace host_colour_detail;
    const uint64_t sum = kPackedTables.channel[0][r] + kPackedTables.channel[1][g] + kPackedTables.channel[2][b];
    constexpr int32_t bias = 3 * kPackBias;
    return PixelYC{static_cast<int16_t>(static_cast<int32_t>(sum & kFieldMask) - bias),
                   static_cast<int16_t>(static_cast<int32_t>((sum >> kFieldBits) & kFieldMask) - bias),
                   static_cast<int16_t>(static_cast<int32_t>(sum >> (2 * kFieldBits)) - bias)};
}

struct Rgb {
    uint8_t r, g, b;
};

// 255/4096 and the BT.601 factors in 16-bit fixed point; every product of an int16 value fits in
// 32 bits with room for the sums.
namespace host_colour_detail {
inline constexpr int32_t kShift = 16;
inline constexpr int32_t kLuma = 4080;    // 255/4096 * 65536, exact
inline constexpr int32_t kCrToR = 5720;   // 1.402 * 4080
inline constexpr int32_t kCbToG = -1404;  // -0.344136 * 4080
inline constexpr int32_t kCrToG = -2914;  // -0.714136 * 4080
inline constexpr int32_t kCbToB = 7230;   // 1.772 * 4080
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
// Returns how many pixels changed and where they lie.
struct RowChange {
    int32_t count;
    int32_t first, end;  // first and one-past-last changed pixel; both 0 when none changed
};
RowChange YcRowWriteBack(const PixelYC* before, const PixelYC* after, uint8_t* rgb, uint8_t* changed, int32_t width);
