#include "cli/frame_converter.h"

#include <algorithm>
#include <cstring>

#include "cli/failure.h"
#include "cli/frame_masker.h"

namespace {

// No scaling, so the flags only pick the converter: these take libswscale's fast unscaled paths,
// which give neutral colours exactly and others within a step or two. The exact-rounding paths
// cost fifteen times as much per frame at 1080p.
constexpr int kSwsFlags = SWS_BILINEAR;

// The matrix of an output colour space, as libswscale knows it: Kr and Kb from its inverse table
// (whose first two entries are 2(1 - Kr) and 2(1 - Kb) scaled by 255/224 in 16.16 fixed point).
struct YuvMatrix {
    float kr, kb;
    bool full_range;
};

YuvMatrix MatrixOf(const ColourTags& tags) {
    const int* t = sws_getCoefficients(tags.space);
    const float crv = static_cast<float>(t[0]) / 65536.0f * 224.0f / 255.0f;
    const float cbu = static_cast<float>(t[1]) / 65536.0f * 224.0f / 255.0f;
    return YuvMatrix{1.0f - crv / 2.0f, 1.0f - cbu / 2.0f, tags.range == AVCOL_RANGE_JPEG};
}

uint8_t Round8(float v) { return static_cast<uint8_t>(v <= 0.0f ? 0 : v >= 255.0f ? 255 : static_cast<int>(v + 0.5f)); }

bool IsRgb(AVPixelFormat format) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
    return d && (d->flags & AV_PIX_FMT_FLAG_RGB);
}

bool IsPlanarYuv8(AVPixelFormat format) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
    return d && !(d->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_HWACCEL)) &&
           (d->flags & AV_PIX_FMT_FLAG_PLANAR) && d->nb_components == 3 && d->comp[0].depth == 8 &&
           d->comp[0].plane == 0 && d->comp[1].plane == 1 && d->comp[2].plane == 2;
}

}  // namespace

AVPixelFormat EncoderPixelFormat(AVPixelFormat decoded) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(decoded);
    if (d && (IsRgb(decoded) || (d->nb_components >= 3 && d->log2_chroma_w == 0 && d->log2_chroma_h == 0)))
        return AV_PIX_FMT_YUV444P;
    return AV_PIX_FMT_YUV420P;
}

ColourTags OutputColourTags(const AVCodecContext* decoder) {
    ColourTags t;
    if (IsRgb(decoder->pix_fmt)) {
        t.range = AVCOL_RANGE_MPEG;
        t.space = AVCOL_SPC_SMPTE170M;
        return t;
    }
    t.range = decoder->color_range;
    // yuvj formats carry their range in the format itself.
    if (decoder->pix_fmt == AV_PIX_FMT_YUVJ420P || decoder->pix_fmt == AV_PIX_FMT_YUVJ422P ||
        decoder->pix_fmt == AV_PIX_FMT_YUVJ444P)
        t.range = AVCOL_RANGE_JPEG;
    t.space = decoder->colorspace;
    t.primaries = decoder->color_primaries;
    t.transfer = decoder->color_trc;
    return t;
}

FrameConverter::FrameConverter(int width, int height, AVPixelFormat out_format, ColourTags out_tags)
    : width_(width), height_(height), out_format_(out_format), out_tags_(out_tags), stride_((width * 3 + 63) & ~63) {
    rgb_.resize(static_cast<size_t>(stride_) * height + 64);
    from_rgb_.reset(sws_getContext(width, height, AV_PIX_FMT_RGB24, width, height, out_format, kSwsFlags, nullptr,
                                   nullptr, nullptr));
    if (!from_rgb_) throw Failure{"", "cannot set up the colour conversion"};
    const int* coefficients = sws_getCoefficients(out_tags.space);
    sws_setColorspaceDetails(from_rgb_.get(), coefficients, 1, coefficients, out_tags.range == AVCOL_RANGE_JPEG ? 1 : 0,
                             0, 1 << 16, 1 << 16);
}

FrameConverter::~FrameConverter() { sws_freeContext(to_rgb_); }

void FrameConverter::ToRgb(const AVFrame* decoded, const std::function<void(int y0, int y1)>& rows_done) {
    const int range = decoded->color_range == AVCOL_RANGE_JPEG ? 1 : 0;
    const AVPixelFormat format = static_cast<AVPixelFormat>(decoded->format);
    to_rgb_ = sws_getCachedContext(to_rgb_, decoded->width, decoded->height, format, width_, height_,
                                   AV_PIX_FMT_RGB24, kSwsFlags, nullptr, nullptr, nullptr);
    if (!to_rgb_) throw Failure{"", "cannot set up the colour conversion"};
    if (format != in_format_ || decoded->colorspace != in_space_ || range != in_range_) {
        in_format_ = format;
        in_space_ = decoded->colorspace;
        in_range_ = range;
        if (!IsRgb(format)) {
            const int* coefficients = sws_getCoefficients(decoded->colorspace);
            int* inv_table = nullptr;
            int* table = nullptr;
            int src_range = 0, dst_range = 0, brightness = 0, contrast = 0, saturation = 0;
            sws_getColorspaceDetails(to_rgb_, &inv_table, &src_range, &table, &dst_range, &brightness, &contrast,
                                     &saturation);
            // yuvj formats are full range whatever the frame says.
            const bool full = range == 1 || format == AV_PIX_FMT_YUVJ420P || format == AV_PIX_FMT_YUVJ422P ||
                              format == AV_PIX_FMT_YUVJ444P;
            sws_setColorspaceDetails(to_rgb_, coefficients, full ? 1 : 0, table, 1, brightness, contrast, saturation);
        }
    }
    uint8_t* dst[4] = {rgb_.data(), nullptr, nullptr, nullptr};
    int dst_stride[4] = {stride_, 0, 0, 0};
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
    if (!rows_done || !d || (d->flags & (AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_BITSTREAM))) {
        sws_scale(to_rgb_, decoded->data, decoded->linesize, 0, decoded->height, dst, dst_stride);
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
            src[p] = decoded->data[p] ? decoded->data[p] + static_cast<ptrdiff_t>(y0 >> shift) * decoded->linesize[p] : nullptr;
        }
        const int out_rows = sws_scale(to_rgb_, src, decoded->linesize, y0, rows, dst, dst_stride);
        if (out_rows > 0) {
            const int end = std::min(height_, written + out_rows);
            rows_done(written, end);
            written = end;
        }
    }
    if (written < height_) rows_done(written, height_);
}

bool FrameConverter::Mergeable(const AVFrame* decoded) const {
    return decoded->format == out_format_ && IsPlanarYuv8(out_format_) && decoded->width == width_ &&
           decoded->height == height_;
}

void FrameConverter::ConvertChangedBlocks(AVFrame* out, const FrameMasker& masker) const {
    // Only the chroma blocks holding a changed pixel get new samples: luma from each pixel,
    // chroma from the block's average colour, by the output's matrix and range.
    const YuvMatrix m = MatrixOf(out_tags_);
    const float kg = 1.0f - m.kr - m.kb;
    const float y_scale = m.full_range ? 1.0f : 219.0f / 255.0f, y_offset = m.full_range ? 0.0f : 16.0f;
    const float c_scale = m.full_range ? 1.0f : 224.0f / 255.0f;
    const float cb_factor = c_scale / (2.0f * (1.0f - m.kb)), cr_factor = c_scale / (2.0f * (1.0f - m.kr));

    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(out_format_);
    const int sx = d->log2_chroma_w, sy = d->log2_chroma_h;
    const uint8_t* changed = masker.changed();
    const int cy_first = masker.first_changed_row() >> sy;
    const int cy_end = (masker.end_changed_row() + (1 << sy) - 1) >> sy;
    const int cw = (width_ + (1 << sx) - 1) >> sx;
    // Painted areas are mostly of one colour: the last pixel's luma and the last block's chroma
    // are kept for the next pixel or block with the same colour or sums. (A block holds at most
    // 16 pixels, so each sum fits in 16 bits.)
    uint32_t last_colour = ~0u;
    uint8_t last_luma = 0;
    uint64_t last_sums = ~uint64_t{0};
    uint8_t last_cb = 0, last_cr = 0;
    for (int cy = cy_first; cy < cy_end; ++cy) {
        const int y0 = cy << sy, y1 = std::min(height_, (cy + 1) << sy);
        // Only the blocks over the rows' changed columns can hold a changed pixel.
        int x_first = width_, x_end = 0;
        for (int y = y0; y < y1; ++y)
            if (masker.first_changed_column(y) < masker.end_changed_column(y)) {
                x_first = std::min(x_first, masker.first_changed_column(y));
                x_end = std::max(x_end, masker.end_changed_column(y));
            }
        const int cx_end = std::min(cw, (x_end + (1 << sx) - 1) >> sx);
        // A chroma block is at most four rows high.
        const int rows = y1 - y0;
        const uint8_t* changed_rows[4];
        const uint8_t* rgb_rows[4];
        uint8_t* luma_rows[4];
        for (int k = 0; k < rows; ++k) {
            changed_rows[k] = changed + static_cast<size_t>(y0 + k) * width_;
            rgb_rows[k] = rgb_.data() + static_cast<size_t>(y0 + k) * stride_;
            luma_rows[k] = out->data[0] + static_cast<ptrdiff_t>(y0 + k) * out->linesize[0];
        }
        uint8_t* cb_row = out->data[1] + static_cast<ptrdiff_t>(cy) * out->linesize[1];
        uint8_t* cr_row = out->data[2] + static_cast<ptrdiff_t>(cy) * out->linesize[2];
        for (int cx = x_first >> sx; cx < cx_end; ++cx) {
            const int x0 = cx << sx, x1 = std::min(width_, (cx + 1) << sx);
            int any = 0;
            for (int k = 0; k < rows; ++k)
                for (int x = x0; x < x1; ++x) any |= changed_rows[k][x];
            if (!any) continue;
            int sum_r = 0, sum_g = 0, sum_b = 0, n = 0;
            for (int k = 0; k < rows; ++k) {
                const uint8_t* p = rgb_rows[k] + x0 * 3;
                for (int x = x0; x < x1; ++x, p += 3) {
                    const uint32_t colour = p[0] | p[1] << 8 | p[2] << 16;
                    if (colour != last_colour) {
                        last_colour = colour;
                        const float luma = m.kr * p[0] + kg * p[1] + m.kb * p[2];
                        last_luma = Round8(y_offset + y_scale * luma);
                    }
                    luma_rows[k][x] = last_luma;
                    sum_r += p[0];
                    sum_g += p[1];
                    sum_b += p[2];
                    ++n;
                }
            }
            const uint64_t sums = static_cast<uint64_t>(sum_r) | static_cast<uint64_t>(sum_g) << 16 |
                                  static_cast<uint64_t>(sum_b) << 32 | static_cast<uint64_t>(n) << 48;
            if (sums != last_sums) {
                last_sums = sums;
                // The sums are small integers, which floats hold exactly.
                const float count = static_cast<float>(n);
                const float r = static_cast<float>(sum_r) / count, g = static_cast<float>(sum_g) / count,
                            b = static_cast<float>(sum_b) / count;
                const float luma = m.kr * r + kg * g + m.kb * b;
                last_cb = Round8(128.0f + cb_factor * (b - luma));
                last_cr = Round8(128.0f + cr_factor * (r - luma));
            }
            cb_row[cx] = last_cb;
            cr_row[cx] = last_cr;
        }
    }
}

FramePtr FrameConverter::FromRgb(const AVFrame* decoded, const FrameMasker& masker, int64_t changed_pixels) {
    FramePtr out = NewFrame();
    const bool merge = Mergeable(decoded);
    if (merge && changed_pixels == 0) {
        // Nothing painted: the decoded frame goes to the encoder as it is.
        if (av_frame_ref(out.get(), decoded) < 0) throw Failure{"", "out of memory"};
    } else {
        out->format = out_format_;
        out->width = width_;
        out->height = height_;
        if (av_frame_get_buffer(out.get(), 0) < 0) throw Failure{"", "out of memory"};
        const uint8_t* src[4] = {rgb_.data(), nullptr, nullptr, nullptr};
        const int src_stride[4] = {stride_, 0, 0, 0};
        if (!merge) {
            sws_scale(from_rgb_.get(), src, src_stride, 0, height_, out->data, out->linesize);
        } else {
            av_frame_copy(out.get(), decoded);
            ConvertChangedBlocks(out.get(), masker);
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
