// What the fuzz targets of the detection on decoded planes share: the picture's size and chroma
// layout read cheaply from the input, and planes painted from it as a decoder would give them
// (letters of key colours outlined in key colours on a ground, blocks of shared chroma, noise,
// 8- or 10-bit samples brought to 8 bits as the command brings them).
//
// Most sizes are small so that runs stay fast; planes as wide as 4096 or as tall as 2304 come
// with a short other side, and any size within a budget of pixels the target sets.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace fuzz {

[[noreturn]] inline void Fail(const char* target, const char* what) {
    std::fprintf(stderr, "%s: %s\n", target, what);
    std::abort();
}

inline constexpr int32_t kWidest = 4096, kTallest = 2304;

struct Geometry {
    int32_t width = 1, height = 1;
    int shift_x = 0, shift_y = 0;
    int32_t chroma_width() const { return (width + (1 << shift_x) - 1) >> shift_x; }
    int32_t chroma_height() const { return (height + (1 << shift_y) - 1) >> shift_y; }
};

// A size of at most kWidest x kTallest, most often up to 64 x 64, odd ones as often as even;
// false when it holds more than `most_pixels`.
bool PickSize(FuzzedDataProvider& in, int64_t most_pixels, int32_t& width, int32_t& height);

// The chroma layouts FFmpeg decodes to: 4:4:4, 4:2:2, 4:4:0, 4:2:0, 4:1:1, 4:1:0 and the other
// shifts up to 2 either way.
void PickLayout(FuzzedDataProvider& in, Geometry& g);

// Bytes from the input while it lasts, then from a generator it seeded: short inputs still paint
// whole planes.
struct Bytes {
    FuzzedDataProvider& in;
    uint32_t state;
    uint8_t Next() {
        if (in.remaining_bytes() > 0) return in.ConsumeIntegral<uint8_t>();
        state ^= state << 13, state ^= state >> 17, state ^= state << 5;
        return static_cast<uint8_t>(state >> 24);
    }
    int Below(int n) { return static_cast<int>((uint32_t{Next()} << 8 | Next()) % static_cast<uint32_t>(n)); }
};

// A colour as decoded samples (0..255 each, unrounded).
struct Colour {
    double y, cb, cr;
};

// The colours a picture's text is painted in: the key colours in the picture's coding.
struct Palette {
    std::vector<Colour> letters;   // the confirm keys
    std::vector<Colour> outlines;  // the trigger keys
};

// Full-resolution 8-bit samples of each of Y, Cb and Cr before the chroma is subsampled.
struct Picture {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> y, cb, cr;
};

// Paints a picture: a ground (flat, noisy or random), then text of key colours (letters a few
// pixels across with a one-pixel outline), flat blocks of key colours and random pixels, each
// colour sometimes nudged off, then noise over all of it.
Picture Paint(Bytes& bytes, int32_t width, int32_t height, const Palette& palette);

// The planes a decoder gives for a picture, each row `padding` bytes longer than the picture and
// no byte more at the end of a plane (so that a read past it is caught): the chroma of each block
// its pixels' mean, nudged by the encoder's error; samples of `depth` bits (8 or 10) brought to 8
// bits as the command brings them.
struct Planes {
    Geometry geometry;
    std::vector<uint8_t> y, cb, cr;
    ptrdiff_t y_stride = 0, chroma_stride = 0;
};
Planes Decode(Bytes& bytes, const Picture& picture, const Geometry& g, int depth, int padding);

}  // namespace fuzz
