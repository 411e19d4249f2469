/*
 * Moves pixels between a picture as stored and as displayed, for display matrices that are quarter
 * turns or mirrorings. The constructor reduces the matrix to signs and offsets giving the stored
 * position of a displayed pixel, and the copying loops look positions up through StoredX and
 * StoredY. ToDisplayed turns a packed picture, and ToStored carries only the changed pixels back.
 * TurnFrame does the same for each plane of a frame but does not check the format, so TurnsExactly
 * has to be asked first.
 */
#include "cli/media/orientation.h"

#include "cli/media/failure.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace {

// -1, 0 or 1 for an entry of a quarter-turn matrix, 2 for anything else.
int UnitOf(int32_t v) { return v == 65536 ? 1 : v == -65536 ? -1 : v == 0 ? 0 : 2; }

}  // namespace

// A null matrix, or one with scaling, skew or another angle, returns early and leaves identity_ as
// it was. The matrix's own translation is not read; it is worked out from the size instead.
Orientation::Orientation(const int32_t* matrix, int stored_width, int stored_height)
    : stored_width_(stored_width), stored_height_(stored_height) {
    if (!matrix) return;
    // A displayed point is (a x + c y + tx, b x + d y + ty) for stored point (x, y).
    const int a = UnitOf(matrix[0]), b = UnitOf(matrix[1]), c = UnitOf(matrix[3]), d = UnitOf(matrix[4]);
    if (a == 2 || b == 2 || c == 2 || d == 2) return;
    const bool straight = a != 0 && d != 0 && b == 0 && c == 0;
    const bool turned = a == 0 && d == 0 && b != 0 && c != 0;
    if (!straight && !turned) return;
    if (a == 1 && d == 1) return;
    identity_ = false;
    swapped_ = turned;
    // Shift the picture so that its displayed corners start at 0.
    const int w1 = stored_width - 1, h1 = stored_height - 1;
    // Take a 4 x 3 picture with a = 0, b = 1, c = -1, d = 0. The corners' x values are 0, 0, -2
    // and -2, so tx is 2, and ty is 0. The origins become 0 and 2, so displayed (2, 0) comes from
    // stored (0, 0).
    const int tx = -std::min({0, a * w1, c * h1, a * w1 + c * h1});
    const int ty = -std::min({0, b * w1, d * h1, b * w1 + d * h1});
    // The inverse of a signed permutation is its transpose.
    x_from_x_ = a;
    x_from_y_ = b;
    y_from_x_ = c;
    y_from_y_ = d;
    origin_x_ = -(a * tx + b * ty);
    origin_y_ = -(c * tx + d * ty);
    // The buffers are sized only here, past the early returns, so ToStored needs an orientation
    // that is not the identity.
    map_.assign(static_cast<size_t>(stored_width) * stored_height, 0);
    spans_.assign(static_cast<size_t>(stored_height), ColumnSpan{0, 0});
}

// The loop walks the displayed side, so each of its pixels is written exactly once. The two
// buffers must not overlap, and strides are in bytes.
void Orientation::ToDisplayed(const uint8_t* stored, int stored_stride, uint8_t* displayed, int displayed_stride,
                              int bytes_per_pixel) const {
    const int w = displayed_width(), h = displayed_height();
    const size_t n = static_cast<size_t>(bytes_per_pixel);
    for (int y = 0; y < h; ++y) {
        uint8_t* out = displayed + static_cast<ptrdiff_t>(y) * displayed_stride;
        for (int x = 0; x < w; ++x) {
            const uint8_t* p =
                stored + static_cast<ptrdiff_t>(StoredY(x, y)) * stored_stride + StoredX(x, y) * bytes_per_pixel;
            std::memcpy(out + x * bytes_per_pixel, p, n);
        }
    }
}

// Pixels are three bytes here, and unmarked ones leave the stored picture untouched. The result
// points into map_ and spans_, so it holds only until the next call or the end of this object.
ChangedPixels Orientation::ToStored(const uint8_t* displayed, int displayed_stride, const ChangedPixels& changes,
                                    uint8_t* stored, int stored_stride) {
    std::fill(map_.begin(), map_.end(), 0);
    // Each span starts inverted, with first at the width and end at 0, so the first marked pixel
    // sets both through min and max.
    std::fill(spans_.begin(), spans_.end(), ColumnSpan{stored_width_, 0});
    int32_t first_row = stored_height_, end_row = 0;
    for (int y = changes.first_row; y < changes.end_row; ++y) {
        const uint8_t* marks = changes.map + static_cast<size_t>(y) * changes.width;
        const uint8_t* row = displayed + static_cast<ptrdiff_t>(y) * displayed_stride;
        for (int x = changes.spans[y].first; x < changes.spans[y].end; ++x) {
            if (!marks[x]) continue;
            const int sx = StoredX(x, y), sy = StoredY(x, y);
            std::memcpy(stored + static_cast<ptrdiff_t>(sy) * stored_stride + sx * 3, row + x * 3, 3);
            map_[static_cast<size_t>(sy) * stored_width_ + sx] = 1;
            // After a quarter turn a displayed row is a stored column, so the spans have to be
            // rebuilt pixel by pixel and cannot be carried over.
            ColumnSpan& span = spans_[sy];
            span.first = std::min(span.first, sx);
            span.end = std::max(span.end, sx + 1);
            first_row = std::min(first_row, sy);
            end_row = std::max(end_row, sy + 1);
        }
    }
    // Rows without a mark are still inverted, such as {4, 0} at width 4, and become the empty {0,
    // 0}.
    for (ColumnSpan& span : spans_)
        if (span.first >= span.end) span = ColumnSpan{0, 0};
    if (first_row >= end_row) first_row = end_row = 0;
    return ChangedPixels{stored_width_, stored_height_, map_.data(), spans_.data(), first_row, end_row};
}

namespace {

// Bytes per pixel of a plane: the widest step of the components it holds.
int PixelBytes(const AVPixFmtDescriptor* d, int plane) {
    // In NV12 the second plane holds U and V with a step of 2, so the pair moves as one unit.
    int bytes = 0;
    for (int c = 0; c < d->nb_components; ++c)
        if (d->comp[c].plane == plane) bytes = std::max(bytes, d->comp[c].step);
    return bytes;
}

// Alpha is not chroma and keeps the full size, as do gray formats with fewer than three
// components.
bool IsChromaPlane(const AVPixFmtDescriptor* d, int plane) {
    if ((d->flags & AV_PIX_FMT_FLAG_RGB) || d->nb_components < 3) return false;
    return d->comp[1].plane == plane || d->comp[2].plane == plane;
}

}  // namespace

bool TurnsExactly(AVPixelFormat format, const int32_t* matrix, int width, int height) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
    // These formats have no whole-byte pixels that can simply be moved, and are refused even when
    // the matrix asks for no turn.
    if (!d || (d->flags & (AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_HWACCEL))) return false;
    const Orientation o(matrix, width, height);
    if (o.identity()) return true;
    const bool yuv = !(d->flags & AV_PIX_FMT_FLAG_RGB) && d->nb_components >= 3;
    // Packed YUV (luma and chroma sharing a plane) cannot be moved pixel by pixel.
    if (yuv && d->comp[0].plane == d->comp[1].plane) return false;
    const int bw = yuv ? 1 << d->log2_chroma_w : 1, bh = yuv ? 1 << d->log2_chroma_h : 1;
    // A quarter turn swaps the chroma steps: 4:2:0 stays 2 x 2, but 4:2:2 would go from 2 x 1 to 1
    // x 2, which is a different format.
    if (o.turned() && bw != bh) return false;
    // At width 5 with a chroma step of 2, the last chroma sample covers a single column, and
    // mirroring would set it against the wrong pixels.
    return width % bw == 0 && height % bh == 0;
}

FramePtr TurnFrame(const AVFrame* frame, const int32_t* matrix) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame->format));
    const Orientation whole(matrix, frame->width, frame->height);
    FramePtr out = NewFrame();
    out->format = frame->format;
    out->width = whole.displayed_width();
    out->height = whole.displayed_height();
    if (av_frame_get_buffer(out.get(), 0) < 0 || av_frame_copy_props(out.get(), frame) < 0)
        throw Failure{"", "out of memory"};
    // The copied properties include the matrix; left in place, it would have the upright picture
    // turned again.
    av_frame_remove_side_data(out.get(), AV_FRAME_DATA_DISPLAYMATRIX);
    for (int plane = 0; plane < 4 && frame->data[plane]; ++plane) {
        const bool chroma = IsChromaPlane(d, plane);
        const int pw = AV_CEIL_RSHIFT(frame->width, chroma ? d->log2_chroma_w : 0);
        const int ph = AV_CEIL_RSHIFT(frame->height, chroma ? d->log2_chroma_h : 0);
        // Each plane needs its own offsets: for a half turn of a 1920-wide 4:2:0 frame, the x
        // origin is 1919 for luma but 959 for chroma.
        const Orientation o(matrix, pw, ph);
        const int bytes = PixelBytes(d, plane);
        for (int y = 0; y < o.displayed_height(); ++y) {
            uint8_t* row = out->data[plane] + static_cast<ptrdiff_t>(y) * out->linesize[plane];
            for (int x = 0; x < o.displayed_width(); ++x)
                std::memcpy(row + x * bytes,
                            frame->data[plane] + static_cast<ptrdiff_t>(o.StoredY(x, y)) * frame->linesize[plane] +
                                o.StoredX(x, y) * bytes,
                            static_cast<size_t>(bytes));
        }
    }
    return out;
}
