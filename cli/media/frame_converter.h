// Between FFmpeg's frames and the packed RGB24 frame the filter works on.
//
// Decoded frames become RGB with libswscale, honouring their matrix and range, every frame alike.
// On the way back the output frame starts as the decoded frame (converted by libswscale to the
// encoder's pixel format when the encoder cannot take the decoder's own) and only the samples
// that depend on a changed pixel are written (see changed_samples.h): when the formats match,
// every other sample is the decoded one, untouched.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "cli/media/colour_tags.h"
#include "cli/media/ffmpeg.h"
#include "names/changed_pixels.h"

// The tags an output in `out_format` carries: the input's for YUV to YUV; for RGB output the
// input's primaries and transfer; BT.601 limited range for RGB input to YUV output.
// The decoder's tags, each unspecified one taken from `first_frame` (may be null).
ColourTags OutputColourTags(const AVCodecContext* decoder, const AVFrame* first_frame, AVPixelFormat out_format);

class FrameConverter {
public:
    FrameConverter(int width, int height, AVPixelFormat out_format, ColourTags out_tags);
    FrameConverter(const FrameConverter&) = delete;
    FrameConverter& operator=(const FrameConverter&) = delete;

    // The decoded frame to packed RGB24 (rgb(), rgb_stride()). With `rows_done`, the frame is
    // converted a band of rows at a time, each band handed on (rows y0 to y1 - 1) as soon as it is
    // written; the bytes are the same either way.
    void ToRgb(const AVFrame* decoded, const std::function<void(int y0, int y1)>& rows_done = {});
    uint8_t* rgb() { return rgb_.data(); }
    const uint8_t* rgb() const { return rgb_.data(); }
    int rgb_stride() const { return stride_; }

    // The RGB frame (as masked, `changes` saying where) to a new frame in the output format,
    // with the decoded frame's timestamp and side data. Throws Failure (naming nothing) on
    // allocation errors.
    FramePtr FromRgb(const AVFrame* decoded, const ChangedPixels& changes, int64_t changed_pixels);

private:
    // A libswscale context for one source format, size, matrix and range, made afresh when
    // any of them changes.
    struct Conversion {
        SwsPtr context;
        int format = -1, width = -1, height = -1, space = -1, full_range = -1;
    };
    SwsContext* Prepare(Conversion& conversion, const AVFrame* source, AVPixelFormat to, ColourTags to_tags);

    int width_, height_;
    AVPixelFormat out_format_;
    ColourTags out_tags_;
    int stride_;
    std::vector<uint8_t> rgb_;
    Conversion to_rgb_, to_out_;
};
