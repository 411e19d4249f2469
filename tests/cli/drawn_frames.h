// Small frames drawn for the check's tests: game-like ground, outlined names in the pixel font,
// the filter's own masking over them, and the picture as the Y'CbCr planes an encoder takes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/media/ffmpeg.h"
#include "masking/key_colours.h"
#include "names/host_colour.h"
#include "names/leak_detector.h"
#include "names/leak_keys.h"

constexpr int kW = 160, kH = 64;

struct Picture {
    int width = kW, height = kH;
    std::vector<uint8_t> rgb = std::vector<uint8_t>(static_cast<size_t>(kW) * kH * 3);
    void Put(int x, int y, Rgb c) {
        if (x < 0 || y < 0 || x >= width || y >= height) return;
        uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
        p[0] = c.r;
        p[1] = c.g;
        p[2] = c.b;
    }
};

struct NamePlace {
    int left, top, width, height;
};

Rgb KeyRgb(const KeyColour& k);
// Saturated grass away from the key colours: smooth noise on a 12-pixel grid with fine grain on
// top.
Picture Background(uint32_t seed);
// Letters in `letters` with an outline `outline_width` pixels wide in `outline` (none with 0).
NamePlace DrawName(Picture& p, const std::string& text, int left, int top, int scale, Rgb letters, Rgb outline,
                   int outline_width = 1);
NamePlace DrawName(Picture& p, const std::string& text, int left, int top, int scale, const KeyColour& letters,
                   const KeyColour& outline, int outline_width = 1);
void FillRect(Picture& p, int x0, int y0, int w, int h, Rgb c);
// The filter over the whole picture with pairing type 1, the name blocks filled with `fill1`, no
// chat band and the name strip below the frame.
void Mask(Picture& p, int fill1);

// The picture as 8-bit Y'CbCr in the given format, matrix and range, as an encoder would take it.
struct Planes {
    FramePtr frame = NewFrame();
    YuvPlanes view;
    PlaneColours colours;
};
Planes Convert(const Picture& p, AVPixelFormat format = AV_PIX_FMT_YUV420P, int space = AVCOL_SPC_SMPTE170M,
               bool full_range = false);
