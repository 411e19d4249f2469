/*
 * Turns fuzz input into decoded-looking planes in two stages. Paint builds a full-resolution 8-bit
 * picture by laying a ground, then shapes over it, then luma noise, all through one Painter that
 * writes into the Picture it refers to. Decode then averages chroma over the blocks the Geometry
 * sets and writes strided planes, passing each sample through the chosen bit depth. The random
 * choices in both stages draw on the same Bytes, so adding, removing or reordering a draw changes
 * what an existing input produces.
 */
#include "tests/fuzz/fuzz_planes.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "names/sample_depth.h"

namespace fuzz {

// The first byte picks a size class: 208 of its 256 values give sides up to 64. Width and height
// are set even when the result is false, so the caller has to test the result before allocating.
bool PickSize(FuzzedDataProvider& in, int64_t most_pixels, int32_t& width, int32_t& height) {
    const uint8_t mode = in.ConsumeIntegral<uint8_t>();
    if (mode < 208) {
        width = in.ConsumeIntegralInRange<int32_t>(1, mode < 128 ? 16 : 64);
        height = in.ConsumeIntegralInRange<int32_t>(1, mode < 128 ? 16 : 64);
    } else if (mode < 232) {
        width = in.ConsumeIntegralInRange<int32_t>(1, 256);
        height = in.ConsumeIntegralInRange<int32_t>(1, 160);
    } else if (mode < 240) {  // a long row
        width = in.ConsumeIntegralInRange<int32_t>(kWidest - 64, kWidest);
        height = in.ConsumeIntegralInRange<int32_t>(1, 4);
    } else if (mode < 248) {  // a tall column
        width = in.ConsumeIntegralInRange<int32_t>(1, 4);
        height = in.ConsumeIntegralInRange<int32_t>(kTallest - 64, kTallest);
    } else {  // anything, within the budget
        width = in.ConsumeIntegralInRange<int32_t>(1, kWidest);
        height = in.ConsumeIntegralInRange<int32_t>(1, kTallest);
    }
    return int64_t{width} * height <= most_pixels;
}

void PickLayout(FuzzedDataProvider& in, Geometry& g) {
    // Repeated pairs are weights: {1, 1}, {1, 0} and {0, 0} stand twice among the twelve, so each
    // is drawn twice as often as any other pair.
    static constexpr int kShifts[][2] = {{1, 1}, {1, 0}, {0, 1}, {2, 0}, {0, 0}, {2, 2},
                                         {1, 1}, {1, 0}, {0, 2}, {2, 1}, {1, 2}, {0, 0}};
    const auto& s = kShifts[in.ConsumeIntegralInRange<size_t>(0, std::size(kShifts) - 1)];
    g.shift_x = s[0];
    g.shift_y = s[1];
}

namespace {

// Clamps while the value is still a long, because narrowing first would wrap: 255.6 rounds to 256
// and becomes 255, not 0.
uint8_t Clamp8(double v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

struct Painter {
    Bytes& bytes;
    Picture& p;
    const Palette& palette;

    // Below(2 * reach + 1) gives 0 to 2 * reach, so Signed(3) runs from -3 to 3, both ends
    // included.
    int Signed(int reach) { return bytes.Below(2 * reach + 1) - reach; }
    Colour Key(bool letter) {
        const std::vector<Colour>& keys = letter ? palette.letters : palette.outlines;
        // Both palette lists need at least one colour, since Below takes a remainder by the count
        // it is given.
        Colour c = keys[static_cast<size_t>(bytes.Below(static_cast<int>(keys.size())))];
        switch (bytes.Next() % 4) {  // on the key, a little off, or well off
            case 0: c.y += Signed(3), c.cb += Signed(2), c.cr += Signed(2); break;
            case 1: c.y += Signed(12), c.cb += Signed(8), c.cr += Signed(8); break;
            default: break;
        }
        return c;
    }
    Colour Any() {
        const uint8_t roll = bytes.Next();
        if (roll < 96) return Key(true);
        if (roll < 192) return Key(false);
        return Colour{double(bytes.Next()), double(bytes.Next()), double(bytes.Next())};
    }
    void Put(int32_t x, int32_t y, const Colour& c) {
        if (x < 0 || y < 0 || x >= p.width || y >= p.height) return;
        const size_t at = static_cast<size_t>(y) * static_cast<size_t>(p.width) + static_cast<size_t>(x);
        p.y[at] = Clamp8(c.y), p.cb[at] = Clamp8(c.cb), p.cr[at] = Clamp8(c.cr);
    }
    void Fill(int32_t x0, int32_t y0, int32_t w, int32_t h, const Colour& c) {
        for (int32_t y = std::max(0, y0); y < std::min(p.height, y0 + h); ++y)
            for (int32_t x = std::max(0, x0); x < std::min(p.width, x0 + w); ++x) Put(x, y, c);
    }
    // From -1 to side, one step past either edge, so shapes also start just outside the picture
    // and get clipped by Fill or Put.
    int32_t Within(int32_t side) { return bytes.Below(side + 2) - 1; }

    // A line of text: strokes a few pixels across, upright and level, each in the outline first.
    void Text() {
        const Colour letter = Key(true), outline = Key(false);
        const int32_t x0 = Within(p.width), y0 = Within(p.height);
        const int strokes = 1 + bytes.Below(12);
        const int32_t size = 3 + bytes.Below(14);
        struct Stroke {
            int32_t x, y, w, h;
        };
        // Room for the largest stroke count, 1 + 11; raise both together.
        Stroke list[12];
        int32_t x = x0;
        for (int i = 0; i < strokes; ++i) {
            const int32_t across = 1 + bytes.Below(bytes.Next() < 200 ? 2 : 6);
            const bool upright = bytes.Next() & 1;
            const int32_t along = 1 + bytes.Below(size);
            list[i] = upright ? Stroke{x, y0 + bytes.Below(size), across, along}
                              : Stroke{x, y0 + bytes.Below(size), along, across};
            // The gap is 1 to 3 pixels, but now and then 3 is taken off so that strokes touch or
            // overlap: an upright stroke 2 across with gap 1 moves x by 2 + 1 - 3 = 0.
            x += (upright ? across : along) + 1 + bytes.Below(3) - (bytes.Next() < 40 ? 3 : 0);
        }
        // All outlines go down before any letter; otherwise the outline of a later stroke would
        // cut into a letter already painted beside it.
        for (int i = 0; i < strokes; ++i) Fill(list[i].x - 1, list[i].y - 1, list[i].w + 2, list[i].h + 2, outline);
        for (int i = 0; i < strokes; ++i) Fill(list[i].x, list[i].y, list[i].w, list[i].h, letter);
    }
    void Block() {
        const Colour c = Any();
        Fill(Within(p.width), Within(p.height), 1 + bytes.Below(std::min(p.width, 80)),
             1 + bytes.Below(std::min(p.height, 80)), c);
    }
    void Speckle() {
        const int32_t x0 = Within(p.width), y0 = Within(p.height);
        const int32_t w = 1 + bytes.Below(std::min(p.width, 48)), h = 1 + bytes.Below(std::min(p.height, 48));
        const int density = 1 + bytes.Below(255);
        const Colour a = Key(true), b = Key(false);
        // A byte is drawn for pixels off the picture too; Put drops those.
        for (int32_t y = y0; y < y0 + h; ++y)
            for (int32_t x = x0; x < x0 + w; ++x)
                if (bytes.Next() < density) Put(x, y, bytes.Next() & 1 ? a : b);
    }
};

}  // namespace

Picture Paint(Bytes& bytes, int32_t width, int32_t height, const Palette& palette) {
    Picture p;
    p.width = width, p.height = height;
    const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    p.y.resize(pixels), p.cb.resize(pixels), p.cr.resize(pixels);
    Painter paint{bytes, p, palette};
    const uint8_t ground = bytes.Next();
    if (ground < 160) {
        paint.Fill(0, 0, width, height,
                   ground < 120 ? Colour{double(bytes.Next()), 128.0 + paint.Signed(20), 128.0 + paint.Signed(20)}
                                : paint.Any());
    } else if (ground < 200) {  // every sample its own
        for (size_t i = 0; i < pixels; ++i) p.y[i] = bytes.Next(), p.cb[i] = bytes.Next(), p.cr[i] = bytes.Next();
    } else {  // a gradient across, luma and chroma
        const double y0 = bytes.Next(), cb0 = bytes.Next(), cr0 = bytes.Next();
        // Between -2 and just under 2 luma levels a column. A byte of 192 gives a step of 1, so a
        // start of 200 reaches 255 at column 55 and stays flat from there, as Put clamps.
        const double step = (bytes.Next() - 128) / 64.0;
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x)
                paint.Put(x, y, Colour{y0 + step * x, cb0 + step * y / 2, cr0 - step * x / 3});
    }
    // Shapes over the ground, more on larger pictures.
    const int shapes = bytes.Below(static_cast<int>(std::min<size_t>(4 + pixels / 2048, 64)) + 1);
    for (int i = 0; i < shapes; ++i) {
        const uint8_t kind = bytes.Next();
        if (kind < 150) paint.Text();
        else if (kind < 200) paint.Block();
        else if (kind < 240) paint.Speckle();
        else paint.Put(paint.Within(width), paint.Within(height), paint.Any());
    }
    const int noise = bytes.Next() % 4 == 0 ? bytes.Below(10) : 0;
    if (noise > 0)
        for (size_t i = 0; i < pixels; ++i) p.y[i] = Clamp8(p.y[i] + bytes.Below(2 * noise + 1) - noise);
    return p;
}

// The geometry must have the picture's own width and height, because its width is also used to
// index the picture's rows.
Planes Decode(Bytes& bytes, const Picture& picture, const Geometry& g, int depth, int padding) {
    Planes planes;
    planes.geometry = g;
    const int32_t w = g.width, h = g.height, cw = g.chroma_width(), ch = g.chroma_height();
    planes.y_stride = w + padding;
    planes.chroma_stride = cw + padding;
    // The last row gets no padding: 5 x 3 with padding 2 has stride 7 and takes 7 * 2 + 5 = 19
    // bytes. Padding between rows keeps the fill value.
    planes.y.resize(static_cast<size_t>(planes.y_stride) * static_cast<size_t>(h - 1) + static_cast<size_t>(w), 0xA5);
    const size_t chroma_size =
        static_cast<size_t>(planes.chroma_stride) * static_cast<size_t>(ch - 1) + static_cast<size_t>(cw);
    planes.cb.resize(chroma_size, 0x5A);
    planes.cr.resize(chroma_size, 0x5A);
    // A sample as the decoder's output of `depth` bits holds it, then as the command reads it.
    const int chroma_error = bytes.Next() % 3 == 0 ? bytes.Below(6) : 0;
    // The error counts in steps of the coded depth. At 10 bits the scale is 4, so 100.3 is coded
    // as 401 and an error of 5 moves it little more than one 8-bit level; at 8 bits the same error
    // moves it five. Deeper samples also shift by up to one step now and then, luma included.
    const auto sample = [&](double v, int error) {
        if (depth == 8) return Clamp8(v + (error ? bytes.Below(2 * error + 1) - error : 0));
        const double scale = double(1 << (depth - 8));
        const long coded = std::lround(v * scale) + (error ? bytes.Below(2 * error + 1) - error : 0) +
                           (bytes.Next() < 64 ? bytes.Below(3) - 1 : 0L);
        return EightBitSample(static_cast<int>(std::clamp(coded, 0L, (1L << depth) - 1)), depth);
    };
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            planes.y[static_cast<size_t>(y * planes.y_stride + x)] =
                sample(picture.y[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)], 0);
    for (int32_t by = 0; by < ch; ++by)
        for (int32_t bx = 0; bx < cw; ++bx) {
            double cb = 0, cr = 0;
            int n = 0;
            // Blocks at the right and bottom edges are cut to the picture, and n counts just the
            // pixels inside. With width 5 and shift_x 1 there are 3 chroma columns, the last
            // covering column 4 alone. Chroma sizes round up, so each block holds at least one
            // pixel and n is not zero at the division.
            for (int32_t y = by << g.shift_y; y < std::min(h, (by + 1) << g.shift_y); ++y)
                for (int32_t x = bx << g.shift_x; x < std::min(w, (bx + 1) << g.shift_x); ++x, ++n) {
                    const size_t at = static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x);
                    cb += picture.cb[at], cr += picture.cr[at];
                }
            const size_t at = static_cast<size_t>(by * planes.chroma_stride + bx);
            planes.cb[at] = sample(cb / n, chroma_error);
            planes.cr[at] = sample(cr / n, chroma_error);
        }
    return planes;
}

}  // namespace fuzz
