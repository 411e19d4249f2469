// Writing the filter's changed pixels into output frames: the 8-bit planar fast path equal to
// the plain writer byte for byte, deeper formats agreeing with 8 bits, and nothing but the
// samples of changed pixels (and their chroma blocks) ever written.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "cli/media/changed_samples.h"
#include "cli/media/ffmpeg.h"

namespace {

// The view points into map and spans. Moving the struct keeps those buffers in place and the view
// good, but a copy's view would still point into the source's vectors, so the struct is only
// returned and passed by reference here.
struct ChangeMap {
    int width, height;
    std::vector<uint8_t> map;
    std::vector<ColumnSpan> spans;
    ChangedPixels view{};
};

// Random changed pixels: some rows none, some a run, some scattered; the spans as the masker
// keeps them.
ChangeMap RandomChanges(int w, int h, std::mt19937& random) {
    ChangeMap c{w, h, std::vector<uint8_t>(static_cast<size_t>(w) * h), std::vector<ColumnSpan>(h), {}};
    int first = 0, end = 0;
    for (int y = 0; y < h; ++y) {
        // Kind 0 leaves the row unchanged, 1 changes the run from a to b with both ends included,
        // and 2 changes about a quarter of the pixels.
        const int kind = static_cast<int>(random() % 3);
        int a = static_cast<int>(random() % w), b = static_cast<int>(random() % w);
        if (a > b) std::swap(a, b);
        // The span starts inside out, so the first changed pixel sets both ends and a row without
        // one is known by first >= end. In a row 9 wide with pixels 2 and 5 changed it ends as
        // 2..6, the end lying one past the last.
        ColumnSpan span{w, 0};
        for (int x = 0; x < w; ++x) {
            const bool on = kind == 1 ? (x >= a && x <= b) : kind == 2 ? (random() % 4 == 0) : false;
            c.map[static_cast<size_t>(y) * w + x] = on;
            if (on) {
                span.first = std::min(span.first, x);
                span.end = std::max(span.end, x + 1);
            }
        }
        if (span.first >= span.end) span = ColumnSpan{0, 0};
        else {
            // An end of 0 means that no changed row has been met, since end is at least 1 from
            // then on. Without any changed row, both stay 0 and the row range is empty.
            if (end == 0) first = y;
            end = y + 1;
        }
        c.spans[y] = span;
    }
    c.view = ChangedPixels{w, h, c.map.data(), c.spans.data(), first, end};
    return c;
}

// Fills the whole of each buffer with random bytes, row padding included, so a sample that a
// writer touches or misses by mistake is unlikely to hold the right value by chance.
FramePtr RandomFrame(AVPixelFormat format, int w, int h, std::mt19937& random) {
    FramePtr f = NewFrame();
    f->format = format;
    f->width = w;
    f->height = h;
    // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and so
    // cannot stand in a function that returns one.
    EXPECT_EQ(av_frame_get_buffer(f.get(), 0), 0);
    for (int i = 0; i < AV_NUM_DATA_POINTERS && f->buf[i]; ++i)
        for (size_t k = 0; k < f->buf[i]->size; ++k) f->buf[i]->data[k] = static_cast<uint8_t>(random());
    return f;
}

// A deep copy with buffers of its own, so writing into it leaves the source as it was for the
// comparison.
FramePtr Copy(const AVFrame* f) {
    FramePtr c = NewFrame();
    c->format = f->format;
    c->width = f->width;
    c->height = f->height;
    EXPECT_EQ(av_frame_get_buffer(c.get(), 0), 0);
    EXPECT_EQ(av_frame_copy(c.get(), f), 0);
    return c;
}

// Reads one row of component c as plain numbers whatever the layout: planar, interleaved,
// big-endian or with the value shifted within its word. The descriptor supplies the offsets and
// shifts, and the last argument, 4, is the size of a uint32_t element. The width counts samples of
// the component, so for subsampled chroma callers pass the reduced width.
std::vector<uint32_t> Component(const AVFrame* f, int c, int y, int w) {
    std::vector<uint32_t> row(static_cast<size_t>(w));
    av_read_image_line2(row.data(), const_cast<const uint8_t**>(f->data), f->linesize,
                        av_pix_fmt_desc_get(static_cast<AVPixelFormat>(f->format)), 0, y, c, w, 0, 4);
    return row;
}

const ColourTags kTags[] = {
    {AVCOL_RANGE_MPEG, AVCOL_SPC_SMPTE170M, AVCOL_PRI_UNSPECIFIED, AVCOL_TRC_UNSPECIFIED},
    {AVCOL_RANGE_JPEG, AVCOL_SPC_BT709, AVCOL_PRI_UNSPECIFIED, AVCOL_TRC_UNSPECIFIED},
    {AVCOL_RANGE_MPEG, AVCOL_SPC_BT2020_NCL, AVCOL_PRI_UNSPECIFIED, AVCOL_TRC_UNSPECIFIED},
    {AVCOL_RANGE_JPEG, AVCOL_SPC_SMPTE170M, AVCOL_PRI_UNSPECIFIED, AVCOL_TRC_UNSPECIFIED},
};
// Odd sizes leave chroma blocks cut off at the right and bottom edges: 37 x 23 in 4:2:0 has 19 x
// 12 chroma samples, the last column and row covering only one pixel across or down.
const int kSizes[][2] = {{64, 48}, {37, 23}, {9, 5}, {1, 1}, {130, 7}};

std::vector<uint8_t> RandomRgb(int h, int stride, std::mt19937& random) {
    std::vector<uint8_t> rgb(static_cast<size_t>(stride) * h);
    for (auto& b : rgb) b = static_cast<uint8_t>(random());
    return rgb;
}

// The 8-bit planar writer, with its kernels and with none, against the plain writer: every
// sample of every component.
void ExpectSameAsPlainWriter(AVPixelFormat format, int w, int h, const ChangeMap& changes,
                             const std::vector<uint8_t>& rgb, int stride, const ColourTags& tags,
                             std::mt19937& random) {
    const FramePtr plain = RandomFrame(format, w, h, random);
    WriteChangedSamples(plain.get(), rgb.data(), stride, changes.view, tags);
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
    // Features 0 turns the kernels off, so the fast path's portable code is tested even on a
    // machine that has them.
    for (const uint32_t features : {0u, CpuFeatures()}) {
        const FramePtr fast = RandomFrame(format, w, h, random);
        // Starting from the plain writer's result, samples of unchanged pixels already agree, and
        // any stray write to one of them shows up as a difference.
        ASSERT_EQ(av_frame_copy(fast.get(), plain.get()), 0);
        // Samples the writer must set start out different from what it writes.
        for (int c = 0; c < 3; ++c) {
            const int cw = c ? AV_CEIL_RSHIFT(w, d->log2_chroma_w) : w;
            const int ch = c ? AV_CEIL_RSHIFT(h, d->log2_chroma_h) : h;
            for (int y = 0; y < ch; ++y)
                for (int x = 0; x < cw; ++x) {
                    bool changed = false;
                    const int sx = c ? d->log2_chroma_w : 0, sy = c ? d->log2_chroma_h : 0;
                    // A chroma sample counts as changed when any pixel of its block is. With a
                    // vertical shift of 2, sample row 1 covers pixel rows 4 to 7, cut off at the
                    // frame's height.
                    for (int py = y << sy; py < std::min(h, (y + 1) << sy); ++py)
                        for (int px = x << sx; px < std::min(w, (x + 1) << sx); ++px)
                            changed |= changes.map[static_cast<size_t>(py) * w + px] != 0;
                    // XOR with a nonzero value alters every byte, so a sample that the fast writer
                    // leaves out cannot pass on the value copied from the plain frame.
                    if (changed) fast->data[c][static_cast<ptrdiff_t>(y) * fast->linesize[c] + x] ^= 0x5A;
                }
        }
        WriteChangedSamplesYuv8(fast.get(), rgb.data(), stride, changes.view, tags, features);
        for (int c = 0; c < 3; ++c) {
            const int cw = c ? AV_CEIL_RSHIFT(w, d->log2_chroma_w) : w;
            const int ch = c ? AV_CEIL_RSHIFT(h, d->log2_chroma_h) : h;
            for (int y = 0; y < ch; ++y)
                ASSERT_EQ(Component(plain.get(), c, y, cw), Component(fast.get(), c, y, cw))
                    << av_get_pix_fmt_name(format) << " " << w << "x" << h << " features " << features << " component "
                    << c << " row " << y;
        }
    }
}

TEST(ChangedSamples, FastPlanarPathEqualsThePlainWriter) {
    std::mt19937 random(7);
    // Between them these formats have chroma blocks of 2 x 2, 2 x 1, 1 x 1, 1 x 2, 4 x 4 and 4 x 1
    // pixels.
    const AVPixelFormat formats[] = {AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUV422P, AV_PIX_FMT_YUV444P, AV_PIX_FMT_YUVJ420P,
                                     AV_PIX_FMT_YUV440P, AV_PIX_FMT_YUV410P, AV_PIX_FMT_YUV411P};
    for (const AVPixelFormat format : formats)
        for (const auto& size : kSizes)
            for (const ColourTags& tags : kTags)
                for (int round = 0; round < 4; ++round) {
                    // The 5 spare bytes a row, random like the rest, make a writer that takes rows
                    // to be w * 3 apart read wrong colours.
                    const int w = size[0], h = size[1], stride = w * 3 + 5;
                    // Guards the premise of the test: the format must be one that the fast path
                    // handles and that the plain writer can write.
                    ASSERT_TRUE(IsPlanarYuv8(format));
                    ASSERT_TRUE(SamplesWritable(format));
                    const ChangeMap changes = RandomChanges(w, h, random);
                    const std::vector<uint8_t> rgb = RandomRgb(h, stride, random);
                    ExpectSameAsPlainWriter(format, w, h, changes, rgb, stride, tags, random);
                }
}

// 4:2:0 rows whose width ends within or just past a group of blocks, every pixel or a few
// changed, colours at the ends of the range (where rounding clamps) and between.
TEST(ChangedSamples, FastPlanarPathEqualsThePlainWriterAtRowEnds) {
    std::mt19937 random(13);
    const int widths[] = {16, 17, 18, 19, 20, 21, 22, 23, 24, 32, 34, 35, 36, 37, 50, 51, 52, 53, 64, 67};
    for (const AVPixelFormat format : {AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUVJ420P})
        for (const int w : widths)
            for (const ColourTags& tags : kTags)
                for (const bool all : {true, false}) {
                    // An odd height leaves the last chroma row with a single luma row beneath it.
                    const int h = 5, stride = w * 3;
                    ChangeMap changes = RandomChanges(w, h, random);
                    if (all) {
                        std::fill(changes.map.begin(), changes.map.end(), uint8_t{1});
                        std::fill(changes.spans.begin(), changes.spans.end(), ColumnSpan{0, w});
                        // The row range was worked out from the random map, so the view has to be
                        // rebuilt to cover every row now that all pixels are changed.
                        changes.view = ChangedPixels{w, h, changes.map.data(), changes.spans.data(), 0, h};
                    }
                    std::vector<uint8_t> rgb = RandomRgb(h, stride, random);
                    for (auto& b : rgb) {
                        const int kind = static_cast<int>(random() % 4);
                        // About a quarter of the bytes become 0 and a quarter 255; the rest keep
                        // their random value.
                        b = kind == 0 ? 0 : kind == 1 ? 255 : b;
                    }
                    ExpectSameAsPlainWriter(format, w, h, changes, rgb, stride, tags, random);
                }
}

// Every writable output format: samples of unchanged pixels whose chroma block holds no changed
// pixel, and alpha everywhere, keep their bytes; changed samples agree with the 8-bit writer to
// within its rounding, scaled to the format's depth.
TEST(ChangedSamples, WriteOnlyChangedPixelsInEveryFormat) {
    std::mt19937 random(11);
    const AVPixelFormat formats[] = {
        AV_PIX_FMT_YUV420P10LE, AV_PIX_FMT_YUV422P10LE, AV_PIX_FMT_YUV444P10LE, AV_PIX_FMT_YUV420P12LE,
        AV_PIX_FMT_NV12,        AV_PIX_FMT_NV21,        AV_PIX_FMT_NV16,        AV_PIX_FMT_P010LE,
        AV_PIX_FMT_YUVA420P,    AV_PIX_FMT_RGB24,       AV_PIX_FMT_BGR24,       AV_PIX_FMT_BGR0,
        AV_PIX_FMT_RGBA,        AV_PIX_FMT_GBRP,        AV_PIX_FMT_GBRP10LE,    AV_PIX_FMT_RGB48BE,
        AV_PIX_FMT_RGBA64BE,    AV_PIX_FMT_GRAY8,       AV_PIX_FMT_GRAY10LE,    AV_PIX_FMT_YUYV422};
    for (const AVPixelFormat format : formats) {
        const char* name = av_get_pix_fmt_name(format);
        ASSERT_TRUE(SamplesWritable(format)) << name;
        const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
        const bool is_rgb = d->flags & AV_PIX_FMT_FLAG_RGB;
        const int depth = d->comp[0].depth;
        const unsigned max = (1u << depth) - 1;
        // The same chroma layout at 8 bits, as the reference.
        const AVPixelFormat reference = is_rgb                 ? AV_PIX_FMT_GBRP
                                        : d->nb_components < 3 ? AV_PIX_FMT_GRAY8
                                        : d->log2_chroma_h     ? AV_PIX_FMT_YUV420P
                                        : d->log2_chroma_w     ? AV_PIX_FMT_YUV422P
                                                               : AV_PIX_FMT_YUV444P;
        for (const auto& size : kSizes)
            for (const ColourTags& tags : kTags) {
                const int w = size[0], h = size[1], stride = w * 3;
                const ChangeMap changes = RandomChanges(w, h, random);
                const std::vector<uint8_t> rgb = RandomRgb(h, stride, random);
                const FramePtr before = RandomFrame(format, w, h, random);
                const FramePtr after = Copy(before.get());
                WriteChangedSamples(after.get(), rgb.data(), stride, changes.view, tags);
                // The reference starts from unrelated random samples. That does no harm, as it is
                // compared only where a changed pixel made the writer set the sample.
                const FramePtr ref = RandomFrame(reference, w, h, random);
                WriteChangedSamples(ref.get(), rgb.data(), stride, changes.view, tags);
                const bool full = tags.range == AVCOL_RANGE_JPEG;
                // Full range stretches 255 to the format's maximum, about 4.012 per code at 10
                // bits (1023 / 255), while limited range is a shift by the extra bits, exactly 4.
                const double scale = full ? max / 255.0 : static_cast<double>(1 << (depth - 8));
                for (int c = 0; c < d->nb_components; ++c) {
                    const bool alpha = (d->flags & AV_PIX_FMT_FLAG_ALPHA) && c == d->nb_components - 1;
                    // Components 1 and 2 are chroma only in a YUV format that has colour; in RGB
                    // they are full-size colour planes.
                    const bool chroma = !is_rgb && (c == 1 || c == 2) && d->nb_components >= 3;
                    const int sx = chroma ? d->log2_chroma_w : 0, sy = chroma ? d->log2_chroma_h : 0;
                    const int cw = AV_CEIL_RSHIFT(w, sx), ch = AV_CEIL_RSHIFT(h, sy);
                    for (int y = 0; y < ch; ++y) {
                        const auto b = Component(before.get(), c, y, cw), a = Component(after.get(), c, y, cw);
                        // The reference formats have no alpha component to read, so b stands in
                        // for r there; alpha is settled by the comparison with b below and never
                        // reaches r.
                        const auto r = alpha ? b : Component(ref.get(), c, y, cw);
                        for (int x = 0; x < cw; ++x) {
                            bool changed = false;
                            for (int py = y << sy; py < std::min(h, (y + 1) << sy); ++py)
                                for (int px = x << sx; px < std::min(w, (x + 1) << sx); ++px)
                                    changed |= changes.map[static_cast<size_t>(py) * w + px] != 0;
                            if (!changed || alpha) {
                                ASSERT_EQ(a[x], b[x]) << name << " " << w << "x" << h << " component " << c << " at "
                                                      << x << "," << y << " written though unchanged";
                                continue;
                            }
                            if (is_rgb) {
                                // RGB must match exactly, rounded to nearest: 128 at 10 bits is
                                // (128 * 1023 + 127) / 255 = 514. At 8 bits the formula gives r
                                // itself. The range tag plays no part in it.
                                ASSERT_EQ(a[x], (r[x] * max + 127) / 255) << name << " component " << c;
                                continue;
                            }
                            // Full-range chroma scales about its centre, not about zero: 228 at 10
                            // bits is 512 + 100 * 4.012, about 913.2, where scaling the whole
                            // value would give 914.7. In limited range the factor is a power of
                            // two and takes 128 straight to the new centre, so no such step is
                            // needed.
                            const double expected = chroma && full
                                                        ? (1 << (depth - 1)) + (static_cast<double>(r[x]) - 128) * scale
                                                        : r[x] * scale;
                            // The 8-bit value may be half a code off from its own rounding, which
                            // is scale / 2 at this depth, and the 1 leaves room for rounding here.
                            // At 10 bits limited range that allows a difference of 3.
                            ASSERT_LE(std::abs(a[x] - expected), scale / 2 + 1)
                                << name << " " << w << "x" << h << " component " << c << " at " << x << "," << y << ": "
                                << a[x] << " against 8-bit " << r[x];
                        }
                    }
                }
            }
    }
}

}  // namespace
