// One whole frame at the default settings, against an image worked out here from the rules:
// what is a name pixel, which cells its block covers, which cells type 3 pairs, what the chat
// band paints and what the blur averages. Names stay away from the edges, so no block wraps.
#include <gtest/gtest.h>

#include <vector>

#include "tests/test_frame.h"

namespace {

constexpr int32_t kW = 1280, kH = 720;
constexpr PixelYC kBlack{0, 0, 0};
constexpr PixelYC kWhite{4096, 0, 0};
constexpr PixelYC kDarkBlue{565, 297, -232};

// Outlined text: a run of 5x7 letter cells with a gap, white strokes, a black one-pixel outline.
void DrawName(TestFrame& frame, int32_t left, int32_t top, int32_t letters) {
    const int32_t width = letters * 6 - 1;
    std::vector<bool> stroke(size_t(width) * 7);
    for (int32_t i = 0; i < letters; ++i)
        for (int32_t y = 0; y < 7; ++y)
            for (int32_t x = 0; x < 5; ++x)
                stroke[size_t(y) * width + i * 6 + x] = (x == 0 || y == 0 || y == 3 || (i + x + y) % 4 == 0);
    auto is_stroke = [&](int32_t x, int32_t y) {
        return x >= 0 && y >= 0 && x < width && y < 7 && stroke[size_t(y) * width + x];
    };
    for (int32_t y = -1; y <= 7; ++y)
        for (int32_t x = -1; x <= width; ++x) {
            if (is_stroke(x, y)) {
                frame.In(left + x, top + y) = kWhite;
                continue;
            }
            for (int32_t dy = -1; dy <= 1; ++dy)
                for (int32_t dx = -1; dx <= 1; ++dx)
                    if (is_stroke(x + dx, y + dy)) frame.In(left + x, top + y) = kBlack;
        }
}

TEST(EndToEnd, DefaultSettingsOnA720pFrame) {
    TestFrame frame(kW, kH, kW, kH);
    for (int32_t y = 0; y < kH; ++y)
        for (int32_t x = 0; x < kW; ++x)
            frame.In(x, y) =
                PixelYC{int16_t(600 + (x * 7 + y * 3) % 900), int16_t((x % 50) - 100), int16_t(40 - y % 60)};
    DrawName(frame, 200, 100, 8);  // outside the strip
    DrawName(frame, 600, 340, 5);
    DrawName(frame, 900, 500, 10);       // in the strip (rows 496..515 from column 853)
    for (int32_t y = 610; y < 700; ++y)  // a chat window with white text in the band
        for (int32_t x = 10; x < 160; ++x) frame.In(x, y) = (x + y) % 9 == 0 ? kWhite : PixelYC{500, 60, -30};
    // A lone white pixel in the strip with nothing dark near it is still a name pixel there.
    frame.In(1200, 505) = kWhite;
    ASSERT_EQ(frame.settings, (SettingValues{170, 595, 853, 496, 3, 1, 2, 0, 0}));

    auto in = [&](int32_t x, int32_t y) { return frame.In(x, y); };
    auto is = [](PixelYC a, PixelYC b) { return a.y == b.y && a.cb == b.cb && a.cr == b.cr; };

    // Name pixels: white (the only confirm colour drawn) with black (the only trigger drawn) among
    // its eight neighbours, or anywhere in the strip.
    std::vector<bool> block(size_t(kW) * kH);
    auto in_block = [&](int32_t x, int32_t y) {
        return x >= 0 && y >= 0 && x < kW && y < kH && block[size_t(y) * kW + x];
    };
    for (int32_t k = 1; k < kH - 1; ++k)
        for (int32_t l = 1; l < kW - 1; ++l) {
            if (!is(in(l, k), kWhite)) continue;
            bool name = k >= 496 && k < 516 && l >= 853;
            for (int32_t dy = -1; dy <= 1; ++dy)
                for (int32_t dx = -1; dx <= 1; ++dx)
                    if ((dx || dy) && is(in(l + dx, k + dy), kBlack)) name = true;
            if (!name) continue;
            for (int32_t y = k - 5; y <= k + 4; ++y)
                for (int32_t x = l - 5; x <= l + 4; ++x) block[size_t(y) * kW + x] = true;
        }

    auto blur = [&](int32_t x, int32_t y) {
        int32_t s[3] = {2000, 0, 0}, n = 1;
        for (int32_t r = 0; r < kH; ++r) {
            const bool upper = y >= 20 && r >= y - 20 && r <= y - 11;
            const bool lower = y + 20 <= kH && r >= y + 10 && r <= y + 19;
            if ((!upper && !lower) || in(x, r).y == 4096) continue;
            s[0] += in(x, r).y, s[1] += in(x, r).cb, s[2] += in(x, r).cr, ++n;
        }
        return PixelYC{int16_t(s[0] / n), int16_t(s[1] / n), int16_t(s[2] / n)};
    };

    ASSERT_EQ(frame.Run(), 1);
    int mismatches = 0, painted = 0, band = 0;
    for (int32_t y = 0; y < kH; ++y)
        for (int32_t x = 0; x < kW; ++x) {
            PixelYC expected = in(x, y);
            if (x < 170 && y >= 595) {
                expected = kDarkBlue, ++band;
            } else if (in_block(x, y) && in_block(x - 25, y - 11)) {  // type 3: the partner is covered too
                expected = blur(x, y), ++painted;
            }
            if (!is(frame.Out(x, y), expected) && ++mismatches <= 10)
                ADD_FAILURE() << "at " << x << "," << y << ": got " << frame.Out(x, y) << ", expected " << expected;
        }
    EXPECT_EQ(mismatches, 0);
    EXPECT_EQ(band, 170 * 125);
    EXPECT_GT(painted, 300);  // the frame really exercises the blocks and pairing (425 pixels here)
}

}  // namespace
