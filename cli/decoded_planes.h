// A decoded frame's pixels as 8-bit Y'CbCr planes for the detectors: read where they lie when
// FFmpeg decoded planar 8-bit samples, else copied (any YUV layout and bit depth brought to 8
// bits; RGB converted to BT.601 limited-range 4:4:4).
#pragma once

#include <cstdint>
#include <vector>

#include "cli/media/ffmpeg.h"
#include "names/subsampled_classes.h"

class DecodedPlanes {
public:
    // `unreadable`: what a picture of neither YUV nor RGB is told with.
    explicit DecodedPlanes(const char* unreadable) : unreadable_(unreadable) {}
    ~DecodedPlanes();
    DecodedPlanes(const DecodedPlanes&) = delete;
    DecodedPlanes& operator=(const DecodedPlanes&) = delete;

    // The frame's planes, valid until the next call or until the frame goes. Throws Failure
    // (naming nothing, saying `unreadable`) for a picture of neither YUV nor RGB.
    SubsampledPlanes Of(const AVFrame* decoded);

private:
    SubsampledPlanes OfRgb(const AVFrame* decoded);

    const char* unreadable_;
    std::vector<uint8_t> luma_, cb_, cr_;  // 8-bit copies of planes FFmpeg keeps otherwise
    std::vector<uint16_t> line_;
    SwsContext* to_yuv_ = nullptr;  // cached by sws_getCachedContext
};
