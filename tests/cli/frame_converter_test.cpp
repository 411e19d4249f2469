// Decoded frames to RGB a band of rows at a time: every row handed on exactly once, in order,
// already holding the bytes that the whole-frame conversion gives.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "cli/media/ffmpeg.h"
#include "cli/media/frame_converter.h"

namespace {

// A frame of random samples, each kept within the format's bit depth.
FramePtr RandomFrame(AVPixelFormat format, int width, int height, std::mt19937& random) {
    FramePtr frame = NewFrame();
    frame->format = format;
    frame->width = width;
    frame->height = height;
    frame->color_range = AVCOL_RANGE_MPEG;
    frame->colorspace = AVCOL_SPC_BT709;
    EXPECT_EQ(av_frame_get_buffer(frame.get(), 0), 0);
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
    const int depth = d->comp[0].depth;
    for (int p = 0; p < AV_NUM_DATA_POINTERS && frame->data[p]; ++p) {
        const bool palette = (d->flags & AV_PIX_FMT_FLAG_PAL) && p == 1;
        const int rows = palette ? 1 : (p == 1 || p == 2) ? AV_CEIL_RSHIFT(height, d->log2_chroma_h) : height;
        const int bytes = palette ? 1024 : frame->linesize[p];
        for (int y = 0; y < rows; ++y) {
            uint8_t* row = frame->data[p] + static_cast<ptrdiff_t>(y) * frame->linesize[p];
            if (depth > 8) {
                for (int i = 0; i + 1 < bytes; i += 2) {
                    const uint16_t v = static_cast<uint16_t>(random() & ((1u << depth) - 1));
                    std::memcpy(row + i, &v, 2);
                }
            } else {
                for (int i = 0; i < bytes; ++i) row[i] = static_cast<uint8_t>(random());
            }
        }
    }
    return frame;
}

TEST(FrameConverterBands, HandOnEveryRowOnceWithItsFinalBytes) {
    std::mt19937 random(3);
    // Formats libswscale converts row by row, and formats whose chroma it filters across rows
    // (so it holds rows back between bands); sizes with odd and band-straddling heights.
    const AVPixelFormat formats[] = {AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUVJ420P,    AV_PIX_FMT_YUV422P,
                                     AV_PIX_FMT_YUV444P, AV_PIX_FMT_YUV440P,     AV_PIX_FMT_YUV410P,
                                     AV_PIX_FMT_NV12,    AV_PIX_FMT_YUV420P10LE, AV_PIX_FMT_RGB24,
                                     AV_PIX_FMT_GBRP,    AV_PIX_FMT_GRAY8,       AV_PIX_FMT_PAL8};
    const int sizes[][2] = {{64, 48}, {37, 23}, {50, 17}, {18, 16}, {31, 1}, {96, 71}};
    for (const AVPixelFormat format : formats)
        for (const auto& size : sizes) {
            const int w = size[0], h = size[1];
            const char* name = av_get_pix_fmt_name(format);
            // Two frames through the same converters: libswscale's state between bands must
            // start afresh with each frame.
            FrameConverter whole(w, h, AV_PIX_FMT_YUV420P, ColourTags{});
            FrameConverter banded(w, h, AV_PIX_FMT_YUV420P, ColourTags{});
            for (int frame_number = 0; frame_number < 2; ++frame_number) {
                const FramePtr frame = RandomFrame(format, w, h, random);
                whole.ToRgb(frame.get());
                int next = 0;
                banded.ToRgb(frame.get(), [&](int y0, int y1) {
                    ASSERT_EQ(y0, next) << name << " " << w << "x" << h;
                    ASSERT_LT(y0, y1) << name << " " << w << "x" << h;
                    ASSERT_LE(y1, h) << name << " " << w << "x" << h;
                    for (int y = y0; y < y1; ++y)
                        ASSERT_EQ(std::memcmp(banded.rgb() + static_cast<size_t>(y) * banded.rgb_stride(),
                                              whole.rgb() + static_cast<size_t>(y) * whole.rgb_stride(),
                                              3 * static_cast<size_t>(w)),
                                  0)
                            << name << " " << w << "x" << h << ", frame " << frame_number << ": row " << y
                            << " handed on before it was written";
                    next = y1;
                });
                EXPECT_EQ(next, h) << name << " " << w << "x" << h;
            }
        }
}

// Every frame of a stream is converted with the stream's own matrix and range, not only the
// first: a converter that has already converted frames gives what a fresh one gives, and the
// matrix makes a difference on these frames.
TEST(FrameConverterColour, EveryFrameUsesItsOwnMatrixAndRange) {
    std::mt19937 random(5);
    struct Case {
        AVPixelFormat format;
        AVColorSpace space;
        AVColorRange range;
    };
    const Case cases[] = {{AV_PIX_FMT_YUV444P, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG},
                          {AV_PIX_FMT_YUV420P, AVCOL_SPC_BT709, AVCOL_RANGE_JPEG},
                          {AV_PIX_FMT_YUV420P10LE, AVCOL_SPC_BT2020_NCL, AVCOL_RANGE_MPEG},
                          {AV_PIX_FMT_YUV422P, AVCOL_SPC_SMPTE170M, AVCOL_RANGE_JPEG}};
    const int w = 64, h = 48;
    for (const Case& c : cases) {
        const char* name = av_get_pix_fmt_name(c.format);
        FrameConverter running(w, h, c.format, ColourTags{});
        for (int frame_number = 0; frame_number < 4; ++frame_number) {
            const FramePtr frame = RandomFrame(c.format, w, h, random);
            frame->colorspace = c.space;
            frame->color_range = c.range;
            FrameConverter fresh(w, h, c.format, ColourTags{});
            fresh.ToRgb(frame.get());
            running.ToRgb(frame.get(), frame_number % 2 ? [](int, int) {} : std::function<void(int, int)>{});
            for (int y = 0; y < h; ++y)
                ASSERT_EQ(
                    std::memcmp(running.rgb() + static_cast<size_t>(y) * running.rgb_stride(),
                                fresh.rgb() + static_cast<size_t>(y) * fresh.rgb_stride(), 3 * static_cast<size_t>(w)),
                    0)
                    << name << ", frame " << frame_number << ", row " << y;
            // The same samples read with another matrix and range give other colours.
            const FramePtr other = RandomFrame(c.format, w, h, random);
            av_frame_copy(other.get(), frame.get());
            other->colorspace = c.space == AVCOL_SPC_SMPTE170M ? AVCOL_SPC_BT709 : AVCOL_SPC_SMPTE170M;
            other->color_range = c.range == AVCOL_RANGE_JPEG ? AVCOL_RANGE_MPEG : AVCOL_RANGE_JPEG;
            FrameConverter reading_other(w, h, c.format, ColourTags{});
            reading_other.ToRgb(other.get());
            EXPECT_NE(std::memcmp(reading_other.rgb(), fresh.rgb(), static_cast<size_t>(fresh.rgb_stride()) * (h - 1)),
                      0)
                << name;
        }
    }
}

}  // namespace
