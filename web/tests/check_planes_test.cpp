// The page's planes for the leak check against the planes the tool makes of RGB input with
// libswscale: full-range BT.601, every sample within one step.
#include "web/check_planes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "cli/media/ffmpeg.h"

namespace {

// RGB24 through libswscale as FrameCheck converts RGB frames.
std::vector<uint8_t> ToolPlanes(const std::vector<uint8_t>& rgb, int w, int h) {
    SwsContext* sws =
        sws_getContext(w, h, AV_PIX_FMT_RGB24, w, h, AV_PIX_FMT_YUV444P, SWS_BILINEAR, nullptr, nullptr, nullptr);
    const int* bt601 = sws_getCoefficients(AVCOL_SPC_SMPTE170M);
    sws_setColorspaceDetails(sws, bt601, 0, bt601, 1, 0, 1 << 16, 1 << 16);
    std::vector<uint8_t> planes(static_cast<size_t>(3) * w * h);
    uint8_t* dst[4] = {planes.data(), planes.data() + w * h, planes.data() + 2 * w * h, nullptr};
    const int dst_stride[4] = {w, w, w, 0};
    const uint8_t* src[4] = {rgb.data(), nullptr, nullptr, nullptr};
    const int src_stride[4] = {3 * w, 0, 0, 0};
    sws_scale(sws, src, src_stride, 0, h, dst, dst_stride);
    sws_freeContext(sws);
    return planes;
}

}  // namespace

TEST(CheckPlanes, WithinOneStepOfTheToolsConversion) {
    // Every grey, the corners of the cube and random colours, in a picture of odd width.
    constexpr int kWidth = 333, kHeight = 400;
    std::vector<uint8_t> rgb(static_cast<size_t>(3) * kWidth * kHeight);
    std::mt19937 random(7);
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(random());
    for (int v = 0; v < 256; ++v) rgb[3 * v] = rgb[3 * v + 1] = rgb[3 * v + 2] = static_cast<uint8_t>(v);
    for (int c = 0; c < 8; ++c)
        for (int k = 0; k < 3; ++k) rgb[3 * (256 + c) + k] = (c >> k & 1) ? 255 : 0;

    CheckPlanes planes;
    const YuvPlanes page = planes.From(rgb.data(), kWidth, kHeight);
    const std::vector<uint8_t> tool = ToolPlanes(rgb, kWidth, kHeight);
    const uint8_t* page_planes[3] = {page.y, page.cb, page.cr};
    int differing = 0;
    for (int p = 0; p < 3; ++p)
        for (int i = 0; i < kWidth * kHeight; ++i) {
            const int a = page_planes[p][i], b = tool[static_cast<size_t>(p) * kWidth * kHeight + i];
            ASSERT_LE(std::abs(a - b), 1) << "plane " << p << " pixel " << i;
            differing += a != b;
        }
    EXPECT_EQ(page.width, kWidth);
    EXPECT_EQ(page.y_stride, kWidth);
    EXPECT_EQ(page.shift_x, 0);
    EXPECT_EQ(page.shift_y, 0);
    // Within a step, and nearly all equal (about 2% of the samples differ by their rounding): a
    // conversion off by one much more often would be another matrix or range.
    EXPECT_LT(differing, 3 * kWidth * kHeight / 20);
}
