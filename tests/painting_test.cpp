// The chat band, the fill colours and the vertical blur, driven through the frame callback.
#include <gtest/gtest.h>

#include "masking/fill_colour.h"
#include "masking/painting.h"
#include "tests/test_frame.h"

namespace {

constexpr PixelYC kDarkBlue{565, 297, -232};

// Runs a frame whose only marking is the chat band and checks every pixel against the rectangle.
void ExpectBand(TestFrame& frame, int32_t left_width, int32_t top, PixelYC colour) {
    for (int32_t y = 0; y < frame.h; ++y)
        for (int32_t x = 0; x < frame.w; ++x) {
            const bool in_band = x < left_width && y >= top;
            ASSERT_EQ(frame.Out(x, y), in_band ? colour : frame.In(x, y)) << "at " << x << "," << y;
        }
}

TEST(ChatBand, DefaultsOn1280x720) {
    TestFrame frame(1280, 720, 1280, 720);
    frame.settings[NameFieldY] = 2000;  // no name strip: the band alone
    ASSERT_EQ(frame.Run(), 1);
    ExpectBand(frame, 170, 595, kDarkBlue);
}

TEST(ChatBand, Rectangles) {
    const struct {
        int32_t chat_x, chat_y, fill2;
        int32_t expect_width, expect_top;
        PixelYC colour;
    } cases[] = {
        {2000, 0, Black, 80, 0, PixelYC{0, 0, 0}},             // ChatX >= w and ChatY 0: the whole frame
        {80, 0, White, 80, 0, PixelYC{4096, 0, 0}},            // ChatX == w
        {10, 59, Magenta, 10, 59, PixelYC{1692, 1357, 1715}},  // ChatY == h - 1: one row
        {0, 0, DarkBlue, 0, 0, kDarkBlue},                     // ChatX 0: no band
        {10, 60, DarkBlue, 0, 0, kDarkBlue},                   // ChatY == h: no band
        {10, 2000, DarkBlue, 0, 0, kDarkBlue},                 // ChatY > h: no band
        {10, 20, 0, 10, 20, PixelYC{0, 0, 0}},                 // fill values outside 1..5 paint black
        {10, 20, 6, 10, 20, PixelYC{0, 0, 0}},
        {10, 20, -1, 10, 20, PixelYC{0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "ChatX " << c.chat_x << " ChatY " << c.chat_y << " Fill2 " << c.fill2);
        TestFrame frame(80, 60, 84, 62);
        frame.settings[ChatX] = c.chat_x;
        frame.settings[ChatY] = c.chat_y;
        frame.settings[Fill2] = c.fill2;
        frame.settings[NameFieldY] = 2000;
        ASSERT_EQ(frame.Run(), 1);
        ExpectBand(frame, c.expect_width, c.expect_top, c.colour);
    }
}

TEST(FillColour, Table) {
    EXPECT_EQ(FillColour(DarkBlue), (PixelYC{565, 297, -232}));
    EXPECT_EQ(FillColour(Black), (PixelYC{0, 0, 0}));
    EXPECT_EQ(FillColour(White), (PixelYC{4096, 0, 0}));
    EXPECT_EQ(FillColour(Magenta), (PixelYC{1692, 1357, 1715}));
    for (int32_t outside : {0, 6, -1, 1 << 30, INT32_MIN}) EXPECT_EQ(FillColour(outside), (PixelYC{0, 0, 0}));
}

// A frame of one colour, blurred entirely by a band over the whole frame.
TestFrame BlurredColumnFrame(int32_t h, PixelYC colour) {
    TestFrame frame(3, h, 4, h + 2, colour);
    frame.settings[ChatX] = 2000;
    frame.settings[ChatY] = 0;
    frame.settings[Fill2] = Blur;
    frame.settings[NameFieldY] = 2000;
    return frame;
}

TEST(VerticalBlur, WorkedExamples) {
    const PixelYC grey{100, -7, 3};
    // 40 rows: row 20 has both windows, row 19 only the lower, row 21 only the upper.
    TestFrame frame = BlurredColumnFrame(40, grey);
    ASSERT_EQ(frame.Run(), 1);
    EXPECT_EQ(frame.Out(1, 20), (PixelYC{190, -6, 2}));  // 21 samples, seed included; -6 not -7
    EXPECT_EQ(frame.Out(1, 19), (PixelYC{272, -6, 2}));  // 11 samples
    EXPECT_EQ(frame.Out(1, 21), (PixelYC{272, -6, 2}));
    EXPECT_EQ(frame.Out(1, 0), (PixelYC{272, -6, 2}));   // lower window only
    EXPECT_EQ(frame.Out(1, 39), (PixelYC{272, -6, 2}));  // upper window only
}

TEST(VerticalBlur, ShortFramesHaveRowsWithNeitherWindow) {
    const PixelYC grey{100, -7, 3};
    TestFrame frame = BlurredColumnFrame(38, grey);
    ASSERT_EQ(frame.Run(), 1);
    for (int32_t y = 0; y < 38; ++y) {
        const PixelYC expected = y == 19 ? PixelYC{2000, 0, 0} : PixelYC{272, -6, 2};
        EXPECT_EQ(frame.Out(0, y), expected) << "row " << y;
    }
    TestFrame tiny = BlurredColumnFrame(5, grey);
    ASSERT_EQ(tiny.Run(), 1);
    for (int32_t y = 0; y < 5; ++y) EXPECT_EQ(tiny.Out(2, y), (PixelYC{2000, 0, 0}));
}

TEST(VerticalBlur, FullWhiteSamplesAreLeftOut) {
    const int16_t kWhite = 4096;
    struct Case {
        int16_t luma;
        PixelYC expected;  // at row 20 of a 40-row frame of this colour
    } cases[] = {
        {kWhite, {2000, 0, 0}},                            // every sample left out
        {4095, {int16_t((2000 + 20 * 4095) / 21), 0, 0}},  // counted
        {4097, {int16_t((2000 + 20 * 4097) / 21), 0, 0}},  // counted
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.luma);
        TestFrame frame = BlurredColumnFrame(40, PixelYC{c.luma, 0, 0});
        ASSERT_EQ(frame.Run(), 1);
        EXPECT_EQ(frame.Out(0, 20), c.expected);
    }
}

TEST(VerticalBlur, WindowsSkipTheNearRowsAndReadTheEditImage) {
    // Distinct values per row show exactly which rows count: rows 0..9 and 30..39 for row 20.
    TestFrame frame(1, 40, 1, 40);
    for (int32_t y = 0; y < 40; ++y) frame.In(0, y) = PixelYC{int16_t(y * 10), int16_t(-y), 0};
    const PixelYC blurred = VerticalBlur(frame.input.data(), 1, 40, 0, 20);
    int32_t sum_y = 2000, sum_cb = 0;
    for (int32_t r = 0; r < 10; ++r) sum_y += r * 10, sum_cb -= r;
    for (int32_t r = 30; r < 40; ++r) sum_y += r * 10, sum_cb -= r;
    EXPECT_EQ(blurred, (PixelYC{int16_t(sum_y / 21), int16_t(sum_cb / 21), 0}));
}

TEST(VerticalBlur, ExtremeValuesDoNotOverflow) {
    TestFrame frame = BlurredColumnFrame(40, PixelYC{-32768, 32767, -32768});
    ASSERT_EQ(frame.Run(), 1);
    EXPECT_EQ(frame.Out(0, 20),
              (PixelYC{int16_t((2000 - 20 * 32768) / 21), int16_t(20 * 32767 / 21), int16_t(-20 * 32768 / 21)}));
}

}  // namespace
