// The video encoder and pixel format an output gets from -c:v and -pix_fmt, and the options that
// carry -crf, -qp and -preset to each encoder in its own terms.
#pragma once

#include <optional>
#include <string>

#include "cli/media/encoder_choice.h"
#include "cli/media/ffmpeg.h"

struct VideoCodecRequest {
    std::string codec;         // empty: the default for the container (see ChooseVideoEncoder)
    std::string pixel_format;  // empty: the input's own where the encoder takes it
};

struct VideoCodecChoice {
    EncoderChoice encoder;
    // Said to the user when the format had to change (an odd frame size in 4:2:0), else empty.
    std::string note;
};

// The encoder and its pixel format for frames of `source` format and this size. A chroma-
// subsampled format needs an even width (4:2:x) or height (4:2:0): an odd-sized frame is encoded
// in the 4:4:4 format of the same depth instead, with a note. Throws Failure (status 2) for an
// encoder that does not take the asked pixel format, or an asked format the size does not fit.
VideoCodecChoice ChooseVideoCodec(const VideoCodecRequest& request, AVPixelFormat source, bool webm, int width,
                                  int height);

// Whether the format's chroma subsampling fits a frame of this size.
bool SubsamplingFits(AVPixelFormat format, int width, int height);

// Whether the encoder keeps every sample: ffv1 and utvideo always; x264, x265, VP9 and AV1
// (libaom) at quality 0 (qp when given, else crf), as SetQualityOptions asks them. An empty name
// is the container's default encoder, which has a lossless mode.
bool CodesLosslessly(const std::string& codec, int crf, std::optional<int> qp);

// The encoder's options for a quality (crf, or qp when given; crf 0 and qp 0 ask for lossless
// coding where the encoder has it) and an x264 preset name (as libvpx's cpu-used, libaom's
// cpu-used or SVT-AV1's preset number). Throws Failure (status 2) for a quality the encoder
// cannot take.
void SetQualityOptions(const std::string& codec, int crf, std::optional<int> qp, const std::string& preset,
                       AVCodecContext* context, AVDictionary** options);
