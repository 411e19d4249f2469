/*
 * Pairs a decoded frame's planes with the matrix and range they are coded in, and has the
 * classifier work on both. RGB and palette frames get a fixed coding, because their planes come
 * out of a conversion and the frame's own colour tags do not describe them.
 */
#include "cli/frame_classes.h"

#include "cli/media/failure.h"

YuvCoding CodingOf(const AVFrame* decoded) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(decoded->format));
    if (d && (d->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL))) return YuvCoding{};  // coded by PlanesOfRgb
    return YuvCodingOf(decoded->colorspace, IsFullRange(decoded));
}

static_assert(AVCOL_SPC_BT709 == 1 && AVCOL_SPC_FCC == 4 && AVCOL_SPC_SMPTE240M == 7 && AVCOL_SPC_BT2020_NCL == 9 &&
                  AVCOL_SPC_BT2020_CL == 10,
              "YcbcrCodingOf(int, bool) reads FFmpeg's colour space numbers");

YcbcrCoding YcbcrCodingOf(const AVFrame* decoded) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(decoded->format));
    if (d && (d->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL))) return kBt601Limited;
    return YcbcrCodingOf(decoded->colorspace, IsFullRange(decoded));
}

PlaneCoding PlaneCodingOf(const AVFrame* decoded) { return PlaneCoding{CodingOf(decoded), YcbcrCodingOf(decoded)}; }

const uint8_t* FrameClasses::Classify(const AVFrame* decoded) {
    const uint8_t* classes = classes_.Classify(planes_.Of(decoded), PlaneCodingOf(decoded));
    // The classifier signals refusal with null; throwing here means callers never receive a null
    // plane.
    if (!classes) throw Failure{"", "the learned name detector cannot read this picture; use --detect exact"};
    return classes;
}
