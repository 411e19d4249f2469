// Packed RGB24 rows to a PNG file, with FFmpeg's PNG encoder.
#pragma once

#include <cstdint>
#include <string>

// Writes to `file`; errors name `target`. Throws Failure.
void WritePng(const std::string& file, const std::string& target, const uint8_t* rgb, int stride, int width, int height);
