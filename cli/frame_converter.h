// Between FFmpeg's frames and the packed RGB24 frame the filter works on.
//
// Decoded frames become RGB with libswscale, honouring their matrix and range. On the way back,
// when the encoder takes the decoder's own pixel format, only the chroma blocks that hold a
// changed pixel are converted (by the same matrix and range); every other sample is the decoded
// one, untouched. Otherwise libswscale converts the whole frame.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "cli/ffmpeg.h"

class FrameMasker;

struct ColourTags {
    AVColorRange range = AVCOL_RANGE_UNSPECIFIED;
    AVColorSpace space = AVCOL_SPC_UNSPECIFIED;
    AVColorPrimaries primaries = AVCOL_PRI_UNSPECIFIED;
    AVColorTransferCharacteristic transfer = AVCOL_TRC_UNSPECIFIED;
};

// The encoder format for a decoder format: 4:4:4 (and RGB) sources stay 4:4:4, all else 4:2:0.
AVPixelFormat EncoderPixelFormat(AVPixelFormat decoded);
// The tags the output carries: the input's for YUV input, BT.601 limited range for RGB input.
ColourTags OutputColourTags(const AVCodecContext* decoder);

class FrameConverter {
public:
    FrameConverter(int width, int height, AVPixelFormat out_format, ColourTags out_tags);
    ~FrameConverter();
    FrameConverter(const FrameConverter&) = delete;
    FrameConverter& operator=(const FrameConverter&) = delete;

    // The decoded frame to packed RGB24 (rgb(), rgb_stride()). With `rows_done`, the frame is
    // converted a band of rows at a time, each band handed on (rows y0 to y1 - 1) as soon as it is
    // written; the bytes are the same either way.
    void ToRgb(const AVFrame* decoded, const std::function<void(int y0, int y1)>& rows_done = {});
    uint8_t* rgb() { return rgb_.data(); }
    const uint8_t* rgb() const { return rgb_.data(); }
    int rgb_stride() const { return stride_; }

    // The RGB frame (as masked) to a new frame in the output format, with the decoded frame's
    // timestamp. Throws Failure (naming nothing) on allocation errors.
    FramePtr FromRgb(const AVFrame* decoded, const FrameMasker& masker, int64_t changed_pixels);

private:
    bool Mergeable(const AVFrame* decoded) const;
    void ConvertChangedBlocks(AVFrame* out, const FrameMasker& masker) const;

    int width_, height_;
    AVPixelFormat out_format_;
    ColourTags out_tags_;
    int stride_;
    std::vector<uint8_t> rgb_;
    SwsContext* to_rgb_ = nullptr;  // cached by sws_getCachedContext
    SwsPtr from_rgb_;
    int in_format_ = -1, in_space_ = -1, in_range_ = -1;
};
