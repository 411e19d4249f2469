#include "cli/media/frame_converter.h"

#include <algorithm>
#include <cstring>

#include "cli/media/changed_samples.h"
#include "cli/media/failure.h"
#include "cli/media/full_range.h"

namespace {

// No scaling, so the flags only pick the converter: these take libswscale's fast unscaled paths,
// which give neutral colours exactly and others within a step or two. The exact-rounding paths
// cost fifteen times as much per frame at 1080p.
constexpr int kSwsFlags = SWS_BILINEAR;

bool IsRgb(AVPixelFormat format) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
    return d && (d->flags & AV_PIX_FMT_FLAG_RGB);
}

}  // namespace

ColourTags OutputColourTags(const AVCodecContext* decoder, const AVFrame* first_frame, AVPixelFormat out_format) {
    ColourTags in{decoder->color_range, decoder->colorspace, decoder->color_primaries, decoder->color_trc};
    if (first_frame) {
        if (in.range == AVCOL_RANGE_UNSPECIFIED) in.range = first_frame->color_range;
        if (in.space == AVCOL_SPC_UNSPECIFIED) in.space = first_frame->colorspace;
        if (in.primaries == AVCOL_PRI_UNSPECIFIED) in.primaries = first_frame->color_primaries;
        if (in.transfer == AVCOL_TRC_UNSPECIFIED) in.transfer = first_frame->color_trc;
    }
    const AVPixelFormat in_format = first_frame ? static_cast<AVPixelFormat>(first_frame->format) : decoder->pix_fmt;
    ColourTags t;
    if (IsRgb(out_format)) {
        t.space = AVCOL_SPC_RGB;
        t.range = in.range;
        t.primaries = in.primaries;
        t.transfer = in.transfer;
        return t;
    }
    if (IsRgb(in_format)) {
        t.range = AVCOL_RANGE_MPEG;
        t.space = AVCOL_SPC_SMPTE170M;
        return t;
    }
    t = in;
    // yuvj formats carry their range in the format itself.
    if (IsFullRangeFormat(in_format)) t.range = AVCOL_RANGE_JPEG;
    return t;
}

FrameConverter::FrameConverter(int width, int height, AVPixelFormat out_format, ColourTags out_tags)
    : width_(width), height_(height), out_format_(out_format), out_tags_(out_tags), stride_((width * 3 + 63) & ~63) {
    rgb_.resize(static_cast<size_t>(stride_) * height + 64);
}

SwsContext* FrameConverter::Prepare(Conversion& c, const AVFrame* source, AVPixelFormat to, ColourTags to_tags) {
    const int full_range = IsFullRange(source) ? 1 : 0;
    if (c.context && c.format == source->format && c.width == source->width && c.height == source->height &&
        c.space == source->colorspace && c.full_range == full_range)
        return c.context.get();
    c.context.reset(sws_getContext(source->width, source->height, static_cast<AVPixelFormat>(source->format), width_,
                                   height_, to, kSwsFlags, nullptr, nullptr, nullptr));
    if (!c.context) throw Failure{"", "cannot set up the colour conversion"};
    c.format = source->format;
    c.width = source->width;
    c.height = source->height;
    c.space = source->colorspace;
    c.full_range = full_range;
    // The context is ours alone and its details are set once, right after it is made, so every
    // frame it converts uses the source's own matrix and range. RGB to RGB has neither.
    if (IsRgb(static_cast<AVPixelFormat>(source->format)) && IsRgb(to)) return c.context.get();
    const int* source_table = sws_getCoefficients(source->colorspace);
    const int* target_table = sws_getCoefficients(to_tags.space);
    const bool target_full = IsRgb(to) || to_tags.range == AVCOL_RANGE_JPEG;
    sws_setColorspaceDetails(c.context.get(), source_table, full_range, target_table, target_full ? 1 : 0, 0, 1 << 16,
                             1 << 16);
    return c.context.get();
}

void FrameConverter::ToRgb(const AVFrame* decoded, const std::function<void(int y0, int y1)>& rows_done) {
    const AVPixelFormat format = static_cast<AVPixelFormat>(decoded->format);
    SwsContext* to_rgb = Prepare(to_rgb_, decoded, AV_PIX_FMT_RGB24, ColourTags{});
    uint8_t* dst[4] = {rgb_.data(), nullptr, nullptr, nullptr};
    int dst_stride[4] = {stride_, 0, 0, 0};
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
    if (!rows_done || !d || (d->flags & (AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_BITSTREAM))) {
        sws_scale(to_rgb, decoded->data, decoded->linesize, 0, decoded->height, dst, dst_stride);
        if (rows_done) rows_done(0, decoded->height);
        return;
    }
    // Bands small enough that their RGB rows are still in the cache when they are handed on,
    // and a whole number of chroma rows high. libswscale takes each band's source planes from
    // the band's first row, writes into the whole destination, and says how many rows it wrote:
    // where it filters chroma across rows it holds the last rows back until the next band.
    constexpr int kBandRows = 16;
    int written = 0;
    for (int y0 = 0; y0 < decoded->height; y0 += kBandRows) {
        const int rows = std::min(kBandRows, decoded->height - y0);
        const uint8_t* src[AV_NUM_DATA_POINTERS];
        for (int p = 0; p < AV_NUM_DATA_POINTERS; ++p) {
            const int shift = (p == 1 || p == 2) ? d->log2_chroma_h : 0;
            src[p] = decoded->data[p] ? decoded->data[p] + static_cast<ptrdiff_t>(y0 >> shift) * decoded->linesize[p]
                                      : nullptr;
        }
        const int out_rows = sws_scale(to_rgb, src, decoded->linesize, y0, rows, dst, dst_stride);
        if (out_rows > 0) {
            const int end = std::min(height_, written + out_rows);
            rows_done(written, end);
            written = end;
        }
    }
    if (written < height_) rows_done(written, height_);
}

FramePtr FrameConverter::FromRgb(const AVFrame* decoded, const ChangedPixels& changes, int64_t changed_pixels) {
    FramePtr out = NewFrame();
    const bool same_format = decoded->format == out_format_ && decoded->width == width_ && decoded->height == height_;
    if (same_format && changed_pixels == 0) {
        // Nothing painted: the decoded frame goes to the encoder as it is.
        if (av_frame_ref(out.get(), decoded) < 0) throw Failure{"", "out of memory"};
    } else {
        out->format = out_format_;
        out->width = width_;
        out->height = height_;
        if (av_frame_get_buffer(out.get(), 0) < 0 || av_frame_copy_props(out.get(), decoded) < 0)
            throw Failure{"", "out of memory"};
        if (same_format) {
            av_frame_copy(out.get(), decoded);
        } else if (SamplesWritable(out_format_)) {
            sws_scale(Prepare(to_out_, decoded, out_format_, out_tags_), decoded->data, decoded->linesize, 0,
                      decoded->height, out->data, out->linesize);
        } else {
            // A format whose samples cannot be written one by one: the whole RGB frame converted.
            AVFrame rgb_frame{};
            rgb_frame.format = AV_PIX_FMT_RGB24;
            rgb_frame.width = width_;
            rgb_frame.height = height_;
            rgb_frame.colorspace = AVCOL_SPC_RGB;
            rgb_frame.color_range = AVCOL_RANGE_JPEG;
            const uint8_t* src[4] = {rgb_.data(), nullptr, nullptr, nullptr};
            const int src_stride[4] = {stride_, 0, 0, 0};
            sws_scale(Prepare(to_out_, &rgb_frame, out_format_, out_tags_), src, src_stride, 0, height_, out->data,
                      out->linesize);
            changed_pixels = 0;
        }
        if (changed_pixels > 0) {
            if (IsPlanarYuv8(out_format_)) WriteChangedSamplesYuv8(out.get(), rgb_.data(), stride_, changes, out_tags_);
            else WriteChangedSamples(out.get(), rgb_.data(), stride_, changes, out_tags_);
        }
    }
    out->pts = decoded->best_effort_timestamp != AV_NOPTS_VALUE ? decoded->best_effort_timestamp : decoded->pts;
    out->color_range = out_tags_.range;
    out->colorspace = out_tags_.space;
    out->color_primaries = out_tags_.primaries;
    out->color_trc = out_tags_.transfer;
    out->sample_aspect_ratio = decoded->sample_aspect_ratio;
    out->pict_type = AV_PICTURE_TYPE_NONE;
    return out;
}
