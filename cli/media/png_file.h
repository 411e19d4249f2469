// Packed RGB24 rows to a PNG file, with FFmpeg's PNG encoder.
#pragma once

#include <cstdint>
#include <string>

#include "cli/media/ffmpeg.h"

// Writes to `file`; errors name `target`. Throws Failure.
void WritePng(const std::string& file, const std::string& target, const uint8_t* rgb, int stride, int width,
              int height);
// A frame in one of the PNG encoder's formats (RGB24, RGBA, RGB48BE, RGBA64BE, ...), with its
// colour tags and ICC profile.
void WritePngFrame(const std::string& file, const std::string& target, const AVFrame* frame);

// True when a path names a PNG file by its extension.
bool IsPngPath(const std::string& path);
