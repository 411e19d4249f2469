#include "cli/frame_classes.h"

#include "cli/media/failure.h"

bool IsFullRange(const AVFrame* f) {
    const auto format = static_cast<AVPixelFormat>(f->format);
    return f->color_range == AVCOL_RANGE_JPEG || format == AV_PIX_FMT_YUVJ420P || format == AV_PIX_FMT_YUVJ422P ||
           format == AV_PIX_FMT_YUVJ444P || format == AV_PIX_FMT_YUVJ440P || format == AV_PIX_FMT_YUVJ411P;
}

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
    if (!classes) throw Failure{"", "the learned name detector cannot read this picture; use --detect exact"};
    return classes;
}
