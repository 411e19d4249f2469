/*
 * Tells full-range pictures by pixel format or by tag. Either is enough: a yuvj420p frame tagged
 * limited still counts as full.
 */
#include "cli/media/full_range.h"

bool IsFullRangeFormat(AVPixelFormat format) {
    return format == AV_PIX_FMT_YUVJ420P || format == AV_PIX_FMT_YUVJ422P || format == AV_PIX_FMT_YUVJ444P ||
           format == AV_PIX_FMT_YUVJ440P || format == AV_PIX_FMT_YUVJ411P;
}

bool IsFullRange(const AVFrame* decoded) {
    return decoded->color_range == AVCOL_RANGE_JPEG || IsFullRangeFormat(static_cast<AVPixelFormat>(decoded->format));
}
