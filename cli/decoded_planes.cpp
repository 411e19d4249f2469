/*
 * Hands a decoded frame to the detectors as 8-bit planes by one of three paths, chosen from its
 * pixel format descriptor: RGB and palette frames are converted by libswscale, planar 8-bit frames
 * are passed on as pointers into the frame itself, and other accepted layouts are unpacked row by
 * row. The two copying paths fill the same member buffers, so a later call overwrites the planes
 * an earlier one returned.
 */
#include "cli/decoded_planes.h"

#include "cli/media/failure.h"
#include "names/sample_depth.h"

namespace {

// Planar 8-bit Y, Cb and Cr in planes 0, 1 and 2: read where they lie.
bool IsPlanar8(const AVPixFmtDescriptor* d) {
    // NV12 fails here because its Cb and Cr share plane 1, and 10-bit planar formats fail on
    // depth; both are copied instead. A fourth component (alpha) does not matter.
    return d->nb_components >= 3 && (d->flags & AV_PIX_FMT_FLAG_PLANAR) && d->comp[0].depth == 8 &&
           d->comp[1].depth == 8 && d->comp[2].depth == 8 && d->comp[0].plane == 0 && d->comp[1].plane == 1 &&
           d->comp[2].plane == 2 && d->comp[0].step == 1 && d->comp[1].step == 1 && d->comp[2].step == 1;
}

}  // namespace

DecodedPlanes::~DecodedPlanes() { sws_freeContext(to_yuv_); }

SubsampledPlanes DecodedPlanes::Of(const AVFrame* f) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(f->format));
    // This test must come before the component count below, which would refuse PAL8 for its single
    // component.
    if (d && (d->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL)) && !(d->flags & AV_PIX_FMT_FLAG_HWACCEL))
        return OfRgb(f);
    if (!d || d->nb_components < 3 || (d->flags & (AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_BITSTREAM)))
        throw Failure{"", unreadable_};
    const int w = f->width, h = f->height, sx = d->log2_chroma_w, sy = d->log2_chroma_h;
    // Rounds up, so an odd edge keeps its chroma sample: 1919 columns at sx = 1 give 960.
    const int cw = AV_CEIL_RSHIFT(w, sx), ch = AV_CEIL_RSHIFT(h, sy);
    if (IsPlanar8(d))
        return SubsampledPlanes{f->data[0], f->linesize[0], f->data[1], f->data[2], f->linesize[1], w, h, sx, sy};
    // Any other layout (semi-planar, packed, more bits) through FFmpeg's component reader, to 8 bits.
    luma_.resize(static_cast<size_t>(w) * h);
    cb_.resize(static_cast<size_t>(cw) * ch);
    cr_.resize(static_cast<size_t>(cw) * ch);
    // One row of luma; chroma rows are never wider, so all three reads share it.
    line_.resize(static_cast<size_t>(w));
    const uint8_t* data[4] = {f->data[0], f->data[1], f->data[2], f->data[3]};
    const int linesize[4] = {f->linesize[0], f->linesize[1], f->linesize[2], f->linesize[3]};
    auto read = [&](int component, int rows, int columns, uint8_t* out) {
        const int depth = d->comp[component].depth;
        for (int y = 0; y < rows; ++y) {
            // The final 2 is the size in bytes of an element of line_, wide enough for samples of
            // more than 8 bits.
            av_read_image_line2(line_.data(), data, linesize, d, 0, y, component, columns, 0, 2);
            uint8_t* row = out + static_cast<size_t>(y) * columns;
            for (int x = 0; x < columns; ++x) row[x] = EightBitSample(line_[static_cast<size_t>(x)], depth);
        }
    };
    read(0, h, w, luma_.data());
    read(1, ch, cw, cb_.data());
    read(2, ch, cw, cr_.data());
    return SubsampledPlanes{luma_.data(), w, cb_.data(), cr_.data(), cw, w, h, sx, sy};
}

SubsampledPlanes DecodedPlanes::OfRgb(const AVFrame* f) {
    // RGB (or a palette) has every pixel's own colour: its 4:4:4 coding by BT.601, limited range,
    // which CodingOf takes for it.
    const int w = f->width, h = f->height;
    // The context is reused while size and format stay the same; otherwise libswscale frees it and
    // returns a new one, so the old pointer must not be kept.
    to_yuv_ = sws_getCachedContext(to_yuv_, w, h, static_cast<AVPixelFormat>(f->format), w, h, AV_PIX_FMT_YUV444P,
                                   SWS_POINT, nullptr, nullptr, nullptr);
    if (!to_yuv_) throw Failure{"", "cannot set up the colour conversion"};
    const int* coefficients = sws_getCoefficients(SWS_CS_ITU601);
    // Source range 1 is full (the RGB side), destination range 0 is limited; 1 << 16 is 1.0 in
    // 16.16 fixed point, leaving contrast and saturation unchanged.
    sws_setColorspaceDetails(to_yuv_, coefficients, 1, coefficients, 0, 0, 1 << 16, 1 << 16);
    luma_.resize(static_cast<size_t>(w) * h);
    cb_.resize(luma_.size());
    cr_.resize(luma_.size());
    uint8_t* dst[4] = {luma_.data(), cb_.data(), cr_.data(), nullptr};
    const int dst_stride[4] = {w, w, w, 0};
    sws_scale(to_yuv_, f->data, f->linesize, 0, h, dst, dst_stride);
    return SubsampledPlanes{luma_.data(), w, cb_.data(), cr_.data(), w, w, h, 0, 0};
}
