/*
 * Builds small RGB test pictures and turns them into Y'CbCr planes. Seeded noise makes the ground,
 * names and rectangles are painted over it through Picture::Put, which drops pixels outside the
 * picture, and the masker rewrites the result in place. These steps share only the picture passed
 * by reference, so a later one covers an earlier one. Conversion leaves the picture unchanged and
 * returns a frame of its own.
 */
#include "tests/cli/drawn_frames.h"

#include <gtest/gtest.h>

#include <random>

#include "cli/pixel_font.h"
#include "masking/settings.h"
#include "names/frame_masker.h"
#include "names/host_colour.h"

Rgb KeyRgb(const KeyColour& k) {
    return YcToRgb(PixelYC{static_cast<int16_t>(k.y), static_cast<int16_t>(k.cb), static_cast<int16_t>(k.cr)});
}

// Saturated grass away from the key colours: smooth noise on a 12-pixel grid with fine grain on
// top. (Text whose letters have nearly the colour of the ground around their outline is not
// found: see LeakDetector.)
Picture Background(uint32_t seed) {
    Picture p;
    std::mt19937 random(seed);
    constexpr int kCell = 12;
    // The extra two leave room for the corner beyond the last cell: x = 159 gives gx = 13 and
    // reads column 14, the last of gw = 15.
    const int gw = kW / kCell + 2, gh = kH / kCell + 2;
    std::vector<int> grid(static_cast<size_t>(gw) * gh);
    for (int& v : grid) v = static_cast<int>(random() % 256);
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            const int gx = x / kCell, gy = y / kCell, fx = x % kCell, fy = y % kCell;
            auto g = [&](int a, int b) { return grid[static_cast<size_t>(b) * gw + a]; };
            const int top = g(gx, gy) * (kCell - fx) + g(gx + 1, gy) * fx;
            const int bottom = g(gx, gy + 1) * (kCell - fx) + g(gx + 1, gy + 1) * fx;
            // The weights along each axis add up to 12, so dividing by 144 brings the blend back
            // to 0..255: four corners of 200 give 2400 for top and bottom, and n = 200.
            const int n = (top * (kCell - fy) + bottom * fy) / (kCell * kCell);
            const int fine = static_cast<int>(random() % 32);
            // Red stays within 30..68, green 125..203 and blue 40..71, so no cast wraps.
            p.Put(x, y,
                  Rgb{static_cast<uint8_t>(30 + n / 8 + fine / 4), static_cast<uint8_t>(140 + n / 4 - fine / 2),
                      static_cast<uint8_t>(40 + n / 8)});
        }
    return p;
}

// Letters in `letters` with an outline `outline_width` pixels wide in `outline` (none with 0).
NamePlace DrawName(Picture& p, const std::string& text, int left, int top, int scale, Rgb letters, Rgb outline,
                   int outline_width) {
    DrawOutlinedText(
        text, scale, outline_width, [&](int x, int y) { p.Put(left + x, top + y, letters); },
        [&](int x, int y) { p.Put(left + x, top + y, outline); });
    // The box is worked out from the text, scale and outline width, not from the pixels written,
    // so a name cut off at the edge still reports its full size.
    return NamePlace{left, top, OutlinedTextWidth(text, scale, outline_width),
                     OutlinedTextHeight(scale, outline_width)};
}
NamePlace DrawName(Picture& p, const std::string& text, int left, int top, int scale, const KeyColour& letters,
                   const KeyColour& outline, int outline_width) {
    return DrawName(p, text, left, top, scale, KeyRgb(letters), KeyRgb(outline), outline_width);
}

void FillRect(Picture& p, int x0, int y0, int w, int h, Rgb c) {
    for (int y = y0; y < y0 + h; ++y)
        for (int x = x0; x < x0 + w; ++x) p.Put(x, y, c);
}

// The filter over the whole picture with pairing type 1, the name blocks filled with `fill1`, no
// chat band and the name strip below the frame.
void Mask(Picture& p, int fill1) {
    // Settings not assigned below, the tolerances among them, stay zero.
    SettingArray s{};
    s[ChatX] = 0;
    s[ChatY] = 2000;
    s[NameFieldX] = 0;
    s[NameFieldY] = 2000;
    s[Type] = 1;
    s[Fill1] = fill1;
    s[Fill2] = 1;
    FrameMasker masker(p.width, p.height, s);
    masker.Mask(p.rgb.data(), p.width * 3);
}

Planes Convert(const Picture& p, AVPixelFormat format, int space, bool full_range) {
    Planes out;
    out.frame->format = format;
    out.frame->width = p.width;
    out.frame->height = p.height;
    EXPECT_GE(av_frame_get_buffer(out.frame.get(), 0), 0);
    SwsContext* sws = sws_getContext(p.width, p.height, AV_PIX_FMT_RGB24, p.width, p.height, format,
                                     SWS_BILINEAR | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
    const int* m = sws_getCoefficients(space);
    // Sets the matrix and output range, which swscale would otherwise choose by its own defaults.
    // The RGB side is full range, and 1 << 16 is a contrast and saturation of 1.0 in 16.16 fixed
    // point.
    sws_setColorspaceDetails(sws, m, 1, m, full_range ? 1 : 0, 0, 1 << 16, 1 << 16);
    const uint8_t* src[4] = {p.rgb.data(), nullptr, nullptr, nullptr};
    const int stride[4] = {p.width * 3, 0, 0, 0};
    sws_scale(sws, src, stride, 0, p.height, out.frame->data, out.frame->linesize);
    sws_freeContext(sws);
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
    YuvPlanes& v = out.view;
    v.width = p.width;
    v.height = p.height;
    // The view borrows the frame's buffers, so it is good only while the frame lives. Reading
    // three separate planes requires a planar format.
    v.y = out.frame->data[0];
    v.cb = out.frame->data[1];
    v.cr = out.frame->data[2];
    v.y_stride = out.frame->linesize[0];
    v.cb_stride = out.frame->linesize[1];
    v.cr_stride = out.frame->linesize[2];
    v.shift_x = d->log2_chroma_w;
    v.shift_y = d->log2_chroma_h;
    out.colours = PlaneColours{space, full_range};
    return out;
}
