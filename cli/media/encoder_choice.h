// Which encoder and pixel format the output gets: the input's own pixel format wherever the
// encoder takes it, so that samples the filter leaves alone keep their decoded values.
#pragma once

#include <string>

#include "cli/media/ffmpeg.h"

struct EncoderChoice {
    std::string codec;  // libx264, libx264rgb or libvpx-vp9
    AVPixelFormat pixel_format;
};

// For .webm VP9 in the input's format or the nearest VP9 takes (gbrp for RGB). Otherwise H.264:
// libx264 for YUV and grey (8 or 10 bits, 4:2:0, 4:2:2 or 4:4:4), libx264rgb for 8-bit RGB.
EncoderChoice ChooseVideoEncoder(AVPixelFormat decoded, bool webm);

// The PNG format for a still image: its own when PNG holds it (RGB, RGBA, 8 or 16 bits),
// otherwise RGB, with alpha when the input has it, at 16 bits when the input has more than 8.
AVPixelFormat StillImageFormat(AVPixelFormat decoded);
