// Setting values outside the trackbar ranges, as a project file or another plug-in may set them.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "masking/fill_colour.h"
#include "tests/reference_model.h"
#include "tests/test_allocator.h"
#include "tests/test_frame.h"

namespace {

// Names in the top rows and along the edges, some paired for types 2 and 3, on a 40 x 36 frame in a
// wider and taller buffer, or a frame as wide as a narrow buffer.
TestFrame BusyFrame(int32_t w, int32_t max_w) {
    TestFrame frame(w, 36, max_w, 38);
    for (int32_t y = 0; y < frame.h; ++y)
        for (int32_t x = 0; x < frame.w; ++x) {
            const int v = (x * 5 + y * 3 + (x / 25) * 7) % 6;
            if (v == 0) frame.In(x, y) = PixelYC{0, 0, 0};
            if (v == 1) frame.In(x, y) = PixelYC{4096, 0, 0};
            if (v == 2 && y % 11 == 0) frame.In(x, y) = PixelYC{2056, 0, 0};
        }
    return frame;
}

// Runs the frame and compares the whole result buffer with the reference, on maps that start
// full of pending codes.
void ExpectLikeReference(TestFrame& frame) {
    const ReferenceRun reference =
        ReferenceFilter(frame.input, frame.w, frame.h, frame.max_w, frame.max_h, frame.settings);
    TestAllocator allocator;
    allocator.fill_byte = MarkPending;
    ASSERT_EQ(frame.RunWith(allocator.Get()), 1);
    EXPECT_TRUE(allocator.live.empty());
    ASSERT_EQ(frame.result.size(), reference.result.size());
    for (size_t i = 0; i < frame.result.size(); ++i)
        ASSERT_EQ(frame.result[i], reference.result[i]) << "pixel " << i % frame.max_w << "," << i / frame.max_w;
}

std::vector<PixelYC> Output(TestFrame frame, const SettingValues& settings) {
    frame.settings = settings;
    EXPECT_EQ(frame.Run(), 1);
    return frame.result;
}

// Every setting at every extreme, one at a time, stays inside the maps and the frame (the sanitizer
// build checks the accesses) and gives what the rules give.
TEST(SettingRange, ExtremeValuesOfEverySetting) {
    const int32_t extremes[] = {
        INT32_MIN, INT32_MIN + 1, -65536, -32769, -32768, -32767, -21,   -1,       0, 1, 4, 6, 35, 36,
        40,        32747,         32767,  32768,  65535,  65536,  65556, INT32_MAX};
    for (int32_t w_max_w : {0, 1}) {
        const int32_t w = w_max_w ? 5 : 40, max_w = w_max_w ? 5 : 47;
        for (int setting = 0; setting < SettingCount; ++setting)
            for (int32_t value : extremes) {
                SCOPED_TRACE(testing::Message() << "max_w " << max_w << " setting " << setting << " = " << value);
                TestFrame frame = BusyFrame(w, max_w);
                frame.settings[NameFieldX] = 10;
                frame.settings[NameFieldY] = 30;
                frame.settings[ChatX] = 3;
                frame.settings[ChatY] = 33;
                frame.settings[Type] = 3;
                frame.settings[setting] = value;
                ExpectLikeReference(frame);
            }
    }
}

// A top or left position below 0 (after the 16-bit read) counts as 0.
TEST(SettingRange, NegativePositionsCountAsZero) {
    const struct {
        int32_t value, same_as;
    } cases[] = {
        {-1, 0},         {-5, 0},      {-32768, 0},      {INT32_MIN + 7, 7},
        {0x7FFF8000, 0}, {0x1FFFF, 0}, {65536 + 12, 12}, {-65536 + 3, 3},
    };
    for (Setting setting : {ChatY, NameFieldX, NameFieldY}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << "setting " << int(setting) << " = " << c.value);
            // White text and no outline: only the strip finds names, so its position shows.
            TestFrame frame(40, 36, 47, 38);
            for (int32_t y = 0; y < frame.h; ++y)
                for (int32_t x = (y % 3); x < frame.w; x += 7) frame.In(x, y) = PixelYC{4096, 0, 0};
            SettingValues base = DefaultSettings();
            base[ChatX] = 6;
            base[ChatY] = 30;
            base[NameFieldX] = 20;
            base[NameFieldY] = 2;
            base[Type] = 1;
            base[Fill1] = White;
            base[Fill2] = Magenta;
            SettingValues out_of_range = base, in_range = base;
            out_of_range[setting] = c.value;
            in_range[setting] = c.same_as;
            const std::vector<PixelYC> expected = Output(frame, in_range);
            EXPECT_TRUE(Output(frame, out_of_range) == expected);
            // The position matters in this frame, so the comparison can fail.
            SettingValues elsewhere = base;
            elsewhere[setting] = c.same_as + 9;
            EXPECT_FALSE(Output(frame, elsewhere) == expected);
        }
    }
}

// Fill modes outside 1..5 paint black, for the name blocks and for the band.
TEST(SettingRange, FillModesOutsideTheRangePaintBlack) {
    const PixelYC black{0, 0, 0};
    for (int32_t mode : {0, 6, -1, 255, 256 + 4, INT32_MIN, INT32_MAX}) {
        for (int32_t type : {1, 2}) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << " type " << type);
            TestFrame frame(80, 40, 80, 40);
            frame.settings[NameFieldY] = 2000;
            frame.settings[ChatX] = 4;
            frame.settings[ChatY] = 36;
            frame.settings[Type] = type;
            frame.settings[Fill1] = mode;
            frame.settings[Fill2] = mode;
            // Two hits 25 columns apart: with type 2 the right block pairs.
            for (int32_t x : {20, 45}) {
                frame.In(x, 15) = PixelYC{4096, 0, 0};
                frame.In(x + 1, 16) = PixelYC{0, 0, 0};
            }
            ASSERT_EQ(frame.Run(), 1);
            EXPECT_EQ(frame.Out(45, 15), black);  // the right block, painted with either type
            EXPECT_EQ(frame.Out(40, 10), black);
            EXPECT_EQ(frame.Out(0, 39), black);  // the band
            EXPECT_EQ(frame.Out(3, 36), black);
            EXPECT_EQ(frame.Out(4, 36), kBackground);
            EXPECT_EQ(frame.Out(20, 15), type == 1 ? black : (PixelYC{4096, 0, 0}));  // the unpaired left block
        }
    }
}

// Any Type other than 1 and 3 pairs like type 2.
TEST(SettingRange, OtherTypesPairLikeTypeTwo) {
    TestFrame frame = BusyFrame(40, 47);
    SettingValues s = DefaultSettings();
    s[NameFieldY] = 2000;
    s[ChatX] = 0;
    s[Fill1] = Black;
    s[Type] = 2;
    const std::vector<PixelYC> type2 = Output(frame, s);
    for (int32_t other : {1, 3}) {
        s[Type] = other;
        EXPECT_FALSE(Output(frame, s) == type2)
            << "type " << other << " must differ here for the check to mean anything";
    }
    for (int32_t type : {0, 4, -1, -3, 5, 65537, INT32_MIN, INT32_MAX}) {
        s[Type] = type;
        EXPECT_TRUE(Output(frame, s) == type2) << "type " << type;
    }
}

// Tolerances are used as given: huge ones match everything, negative ones nothing.
TEST(SettingRange, TolerancesAsGiven) {
    TestFrame frame(30, 30, 30, 30, PixelYC{-4000, 3000, -3000});
    frame.settings[NameFieldY] = 2000;
    frame.settings[ChatX] = 0;
    frame.settings[Type] = 1;
    frame.settings[Fill1] = White;
    frame.settings[LumaTolerance] = INT32_MAX;
    frame.settings[ChromaTolerance] = INT32_MAX;
    ASSERT_EQ(frame.Run(), 1);
    // Every pixel is a trigger and a confirm colour: every pixel is a hit, and every block is painted.
    EXPECT_EQ(ChangedPixels(frame).size(), size_t(30 * 30));

    TestFrame keys(30, 30, 30, 30);
    keys.In(10, 10) = PixelYC{0, 0, 0};
    keys.In(11, 10) = PixelYC{4096, 0, 0};
    keys.settings = frame.settings;
    for (int32_t tolerance : {-1, INT32_MIN}) {
        keys.settings[LumaTolerance] = tolerance;
        keys.settings[ChromaTolerance] = 0;
        ASSERT_EQ(keys.Run(), 1);
        EXPECT_TRUE(ChangedPixels(keys).empty()) << "luma tolerance " << tolerance;
    }
}

}  // namespace
