// Which decoded frames count as full range: the full-range (J) formats whatever their tag, and any
// other format by its tag alone.
#include "cli/media/full_range.h"

#include <gtest/gtest.h>

#include "cli/media/ffmpeg.h"

// Checks the format test alone first, then the frame test under three range tags, so a failure
// shows whether the format or the tag was misjudged.
TEST(FullRange, TheJFormatsAlwaysAndOtherFormatsByTheirTag) {
    struct Case {
        AVPixelFormat format;
        bool full_range_format;
    };
    // Each J format has its plain twin of the same chroma layout here, such as YUVJ420P and
    // YUV420P, so an answer drawn from layout alone fails.
    const Case cases[] = {
        {AV_PIX_FMT_YUVJ420P, true}, {AV_PIX_FMT_YUVJ422P, true},  {AV_PIX_FMT_YUVJ444P, true},
        {AV_PIX_FMT_YUVJ440P, true}, {AV_PIX_FMT_YUVJ411P, true},  {AV_PIX_FMT_YUV420P, false},
        {AV_PIX_FMT_YUV422P, false}, {AV_PIX_FMT_YUV444P, false},  {AV_PIX_FMT_YUV440P, false},
        {AV_PIX_FMT_YUV411P, false}, {AV_PIX_FMT_YUV410P, false},  {AV_PIX_FMT_NV12, false},
        {AV_PIX_FMT_NV21, false},    {AV_PIX_FMT_YUVA420P, false}, {AV_PIX_FMT_YUV420P10LE, false},
        {AV_PIX_FMT_P010LE, false},  {AV_PIX_FMT_YUYV422, false},  {AV_PIX_FMT_GRAY8, false},
        {AV_PIX_FMT_RGB24, false},   {AV_PIX_FMT_BGR0, false},     {AV_PIX_FMT_GBRP, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(av_get_pix_fmt_name(c.format));
        EXPECT_EQ(IsFullRangeFormat(c.format), c.full_range_format);
        for (const AVColorRange tag : {AVCOL_RANGE_UNSPECIFIED, AVCOL_RANGE_MPEG, AVCOL_RANGE_JPEG}) {
            SCOPED_TRACE(av_color_range_name(tag));
            // No sample buffers are allocated: the test sets just the format and the tag.
            FramePtr frame = NewFrame();
            frame->format = c.format;
            frame->color_range = tag;
            // YUVJ420P tagged MPEG expects true, YUV420P tagged JPEG true, and YUV420P unspecified
            // false.
            EXPECT_EQ(IsFullRange(frame.get()), c.full_range_format || tag == AVCOL_RANGE_JPEG);
        }
    }
}
