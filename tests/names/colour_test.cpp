// The host's colour conversion and its inverse.
#include <gtest/gtest.h>

#include <cmath>

#include "masking/fill_colour.h"
#include "masking/key_colours.h"
#include "names/host_colour.h"
#include "tests/names/host_formula.h"

namespace {

// Walks all 16,777,216 RGB colours. The forward result is held against HostFormula, then passed to
// the inverse. An exact return for every colour also means that no two RGB colours share a YC
// value.
TEST(HostColour, EveryRgbColourRoundTripsExactly) {
    // Mismatches are counted, and only the first five of each kind are printed, so a broken
    // formula does not flood the log with millions of lines.
    int64_t forward_mismatches = 0, inverse_mismatches = 0;
    for (int r = 0; r < 256; ++r)
        for (int g = 0; g < 256; ++g)
            for (int b = 0; b < 256; ++b) {
                const PixelYC yc = RgbToYc(static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b));
                const PixelYC expected = HostFormula(r, g, b);
                if (yc.y != expected.y || yc.cb != expected.cb || yc.cr != expected.cr) {
                    // The increment sits in the condition, so it also counts the mismatches that
                    // are not printed.
                    if (forward_mismatches++ < 5) ADD_FAILURE() << "forward " << r << "," << g << "," << b;
                }
                const Rgb back = YcToRgb(yc);
                if (back.r != r || back.g != g || back.b != b) {
                    if (inverse_mismatches++ < 5)
                        ADD_FAILURE() << "inverse of " << r << "," << g << "," << b << " gave " << int(back.r) << ","
                                      << int(back.g) << "," << int(back.b);
                }
            }
    EXPECT_EQ(forward_mismatches, 0);
    EXPECT_EQ(inverse_mismatches, 0);
}

// Every key and fill colour comes from an RGB colour that the forward formula maps onto it exactly.
TEST(HostColour, KeyAndFillColoursHaveExactRgb) {
    std::vector<PixelYC> colours;
    for (const KeyColour& k : TriggerKeys) colours.push_back(PixelYC{int16_t(k.y), int16_t(k.cb), int16_t(k.cr)});
    for (const KeyColour& k : ConfirmKeys) colours.push_back(PixelYC{int16_t(k.y), int16_t(k.cb), int16_t(k.cr)});
    // Stepping through the modes as integers needs DarkBlue to Magenta to be consecutive values,
    // both ends included.
    for (int mode = DarkBlue; mode <= Magenta; ++mode) colours.push_back(FillColour(mode));
    for (const PixelYC c : colours) {
        // The second conversion can only give colours that the forward formula reaches. A key or
        // fill colour outside that set cannot come back equal, so this catches a constant that no
        // RGB pixel could produce.
        const Rgb rgb = YcToRgb(c);
        const PixelYC again = RgbToYc(rgb.r, rgb.g, rgb.b);
        EXPECT_EQ(again.y, c.y) << c.y << "," << c.cb << "," << c.cr;
        EXPECT_EQ(again.cb, c.cb) << c.y << "," << c.cb << "," << c.cr;
        EXPECT_EQ(again.cr, c.cr) << c.y << "," << c.cb << "," << c.cr;
    }
}

// Values outside the forward image (blur averages, hand-made extremes) give the BT.601 colour,
// clamped into 0..255; rounding may differ by one step from a floating-point reckoning.
TEST(HostColour, OutsideValuesClampToTheNearestColour) {
    struct Case {
        PixelYC yc;
        int r, g, b;  // expected exactly, where clamping decides
    };
    const Case cases[] = {
        {{32767, 0, 0}, 255, 255, 255},      {{-32768, 0, 0}, 0, 0, 0},
        {{5000, 0, 0}, 255, 255, 255},       {{-1, 0, 0}, 0, 0, 0},
        {{2048, 32767, 0}, 0, 0, 255},       {{2048, 0, 32767}, 255, 0, 128},
        {{2048, -32768, -32768}, 0, 255, 0},
    };
    for (const Case& c : cases) {
        const Rgb rgb = YcToRgb(c.yc);
        const double y = c.yc.y, cb = c.yc.cb, cr = c.yc.cr;
        // A component of 4096 stands for 255, so y = 2048 without chroma gives 127.5, which rounds
        // to 128. Rounding comes before clamping.
        auto clamp = [](double v) { return std::min(255.0, std::max(0.0, std::round(v * 255.0 / 4096.0))); };
        // These are the BT.601 weights for signed chroma centred on zero, so no 128 is subtracted
        // first.
        const double fr = clamp(y + 1.402 * cr), fg = clamp(y - 0.344136 * cb - 0.714136 * cr),
                     fb = clamp(y + 1.772 * cb);
        EXPECT_NEAR(rgb.r, fr, 1.0);
        EXPECT_NEAR(rgb.g, fg, 1.0);
        EXPECT_NEAR(rgb.b, fb, 1.0);
        // A channel that ends at 0 or 255 must match the table exactly, since the one-step
        // tolerance alone would let 254 pass for white. The other channels have only the
        // tolerance: for {2048, 0, 32767}, red and green are compared with the table, and blue, at
        // 128, is not.
        if (fr == 0 || fr == 255) {
            EXPECT_EQ(rgb.r, c.r);
        }
        if (fg == 0 || fg == 255) {
            EXPECT_EQ(rgb.g, c.g);
        }
        if (fb == 0 || fb == 255) {
            EXPECT_EQ(rgb.b, c.b);
        }
    }
    // A sweep over the whole 16-bit range of each component stays within one step of the formula.
    for (int v = -32768; v < 32768; v += 97)
        for (const PixelYC p : {PixelYC{int16_t(v), 0, 0}, PixelYC{2048, int16_t(v), 0}, PixelYC{2048, 0, int16_t(v)},
                                PixelYC{int16_t(v), int16_t(-v / 2), int16_t(v / 3)}}) {
            // The first three pixels move one component each and the fourth moves all of them. At
            // v = -32768 its cb is 16384, which still fits int16_t.
            const Rgb rgb = YcToRgb(p);
            auto clamp = [](double x) { return std::min(255.0, std::max(0.0, std::round(x * 255.0 / 4096.0))); };
            EXPECT_NEAR(rgb.r, clamp(p.y + 1.402 * p.cr), 1.0) << v;
            EXPECT_NEAR(rgb.g, clamp(p.y - 0.344136 * p.cb - 0.714136 * p.cr), 1.0) << v;
            EXPECT_NEAR(rgb.b, clamp(p.y + 1.772 * p.cb), 1.0) << v;
        }
}

TEST(HostColour, WriteBackTouchesOnlyChangedPixels) {
    const PixelYC before[4] = {{100, 5, -5}, {4096, 0, 0}, {0, 0, 0}, {2056, 0, 0}};
    // A painted colour from the forward image, and one below black.
    PixelYC after[4] = {before[0], HostFormula(33, 48, 117), before[2], {-500, 0, 0}};
    // These bytes deliberately do not match the colours in before: pixel 1 is white there but 4,
    // 5, 6 here. An unchanged pixel must keep its own bytes, so converting it again from YC would
    // show.
    uint8_t rgb[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    // Filled with a value that is neither 0 nor 1, so the call has to write every entry, those of
    // unchanged pixels included.
    uint8_t changed[4] = {9, 9, 9, 9};
    const RowChange change = YcRowWriteBack(before, after, rgb, changed, 4);
    // The range from first to end is half-open and may contain unchanged pixels: 1 to 4 spans
    // three pixels, but pixel 2 is the same in both rows, so the count is 2.
    EXPECT_EQ(change.count, 2);
    EXPECT_EQ(change.first, 1);
    EXPECT_EQ(change.end, 4);
    const uint8_t expected[12] = {1, 2, 3, 33, 48, 117, 7, 8, 9, 0, 0, 0};
    for (int i = 0; i < 12; ++i) EXPECT_EQ(rgb[i], expected[i]) << i;
    const uint8_t expected_changed[4] = {0, 1, 0, 1};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(changed[i], expected_changed[i]) << i;
}

}  // namespace
