// The conversions between the three views of a frame's planes keep every pointer, stride, size
// and chroma shift in its place.
#include "names/plane_views.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <tuple>

namespace {

// Each view's fields in one order: luma, Cb, Cr, luma stride, Cb stride, Cr stride, width,
// height, chroma shifts.
auto Fields(const SubsampledPlanes& p) {
    return std::tuple(p.luma, p.cb, p.cr, p.luma_stride, p.chroma_stride, p.chroma_stride, p.width, p.height, p.shift_x,
                      p.shift_y);
}
auto Fields(const YuvPlanes& p) {
    return std::tuple(p.y, p.cb, p.cr, p.y_stride, p.cb_stride, p.cr_stride, p.width, p.height, p.shift_x, p.shift_y);
}
auto Fields(const NamePlanes& p) {
    return std::tuple(p.y, p.u, p.v, p.y_stride, p.u_stride, p.v_stride, p.width, p.height, p.chroma_shift_x,
                      p.chroma_shift_y);
}
auto Fields(const YcbcrCoding& c) { return std::tuple(c.kr, c.kb, c.full_range); }

}  // namespace

TEST(PlaneViews, EachConversionKeepsEveryField) {
    // Three planes, so that one read into another's place shows.
    uint8_t luma[1], cb[1], cr[1];
    // 4:2:0, 4:2:2 and 4:4:4, with strides wider than the rows.
    struct Case {
        int32_t width, height;
        int shift_x, shift_y;
        ptrdiff_t luma_stride, chroma_stride;
    };
    for (const Case& c : {Case{37, 21, 1, 1, 64, 32}, Case{40, 9, 1, 0, 48, 24}, Case{5, 3, 0, 0, 7, 9}}) {
        SCOPED_TRACE(std::to_string(c.shift_x) + "," + std::to_string(c.shift_y));
        const SubsampledPlanes planes{luma,    c.luma_stride, cb,        cr,       c.chroma_stride,
                                      c.width, c.height,      c.shift_x, c.shift_y};
        const YuvPlanes yuv = YuvPlanesOf(planes);
        EXPECT_EQ(Fields(yuv), Fields(planes));
        EXPECT_EQ(Fields(SubsampledPlanesOf(yuv)), Fields(planes));
        // YuvPlanes may keep Cb and Cr rows apart by different strides; NamePlanes keeps both.
        YuvPlanes apart = yuv;
        apart.cr_stride = c.chroma_stride + 3;
        for (const YcbcrCoding coding : {kBt601Limited, kBt709Full}) {
            EXPECT_EQ(Fields(NamePlanesOf(planes, coding)), Fields(planes));
            EXPECT_EQ(Fields(NamePlanesOf(planes, coding).coding), Fields(coding));
            EXPECT_EQ(Fields(NamePlanesOf(apart, coding)), Fields(apart));
            EXPECT_EQ(Fields(NamePlanesOf(apart, coding).coding), Fields(coding));
        }
    }
}
