// The frame callback as a whole: the exchange, what is written and what is not, the work maps.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "masking/fill_colour.h"
#include "tests/test_frame.h"

namespace {

// Settings under which a frame without key colours comes out unchanged: no strip, no band.
SettingValues NothingToDo() {
    SettingValues s = DefaultSettings();
    s[ChatX] = 0;
    s[NameFieldY] = 2000;
    return s;
}

TEST(FrameInfoExchange, OnlyTheImagePointersChange) {
    TestFrame frame(64, 48, 70, 50);
    frame.info.host_flags = 0x1234;
    for (int i = 0; i < 19; ++i) frame.info.host_fields[i] = 1000 + i;
    const SettingValues settings_before = frame.settings;
    ASSERT_EQ(frame.Run(), 1);
    EXPECT_EQ(frame.info.edit_image, frame.result.data());
    EXPECT_EQ(frame.info.temp_image, frame.input.data());
    EXPECT_EQ(frame.info.host_flags, 0x1234);
    EXPECT_EQ(frame.info.w, 64);
    EXPECT_EQ(frame.info.h, 48);
    EXPECT_EQ(frame.info.max_w, 70);
    EXPECT_EQ(frame.info.max_h, 50);
    for (int i = 0; i < 19; ++i) EXPECT_EQ(frame.info.host_fields[i], 1000 + i);
    EXPECT_EQ(frame.settings, settings_before);
}

TEST(FrameInfoExchange, PlainFrameComesOutUnchanged) {
    TestFrame frame(97, 61, 101, 64);
    for (int32_t y = 0; y < frame.h; ++y)
        for (int32_t x = 0; x < frame.w; ++x)
            frame.In(x, y) = PixelYC{int16_t(3000 + x), int16_t(y - 30), int16_t(x - y)};
    frame.settings = NothingToDo();
    const std::vector<PixelYC> input_before = frame.input;
    ASSERT_EQ(frame.Run(), 1);
    EXPECT_TRUE(ChangedPixels(frame).empty());
    EXPECT_EQ(std::memcmp(frame.input.data(), input_before.data(), input_before.size() * sizeof(PixelYC)), 0);
}

TEST(FrameInfoExchange, OnlyTheFrameOfTheResultBufferIsWritten) {
    // w < max_w and h < max_h, with the band over the whole frame so every frame pixel is painted.
    TestFrame frame(50, 30, 57, 41);
    frame.settings[ChatX] = 2000;
    frame.settings[ChatY] = 0;
    frame.settings[Fill2] = White;
    ASSERT_EQ(frame.Run(), 1);
    for (int32_t y = 0; y < frame.max_h; ++y)
        for (int32_t x = 0; x < frame.max_w; ++x) {
            const bool inside = x < frame.w && y < frame.h;
            EXPECT_EQ(frame.Out(x, y), inside ? FillColour(White) : kUntouched) << x << "," << y;
        }
}

TEST(FrameInfoExchange, EmptyFramesExchangeAndWriteNothing) {
    const struct { int32_t w, h; } cases[] = {{0, 10}, {10, 0}, {0, 0}, {-3, 10}, {10, -3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        TestFrame frame(c.w, c.h, 16, 16);
        frame.settings[ChatX] = 2000;
        frame.settings[ChatY] = 0;
        ASSERT_EQ(frame.Run(), 1);
        EXPECT_EQ(frame.info.edit_image, frame.result.data());
        EXPECT_EQ(frame.info.temp_image, frame.input.data());
        for (PixelYC p : frame.result) ASSERT_EQ(p, kUntouched);
    }
}

// An allocator that hands out blocks full of one byte, as a heap full of old data would.
struct DirtyHeap {
    uint8_t pattern;
    static void* Allocate(size_t bytes, void* context) {
        void* block = std::malloc(bytes);
        if (block) std::memset(block, static_cast<DirtyHeap*>(context)->pattern, bytes);
        return block;
    }
    static void Release(void* block, void*) { std::free(block); }
};

TEST(WorkMaps, OutputDoesNotDependOnWhatTheAllocationsHeld) {
    // A busy frame: names, strip and band, every code in play, and rows below the frame in the buffer.
    auto make = [] {
        TestFrame frame(120, 70, 128, 80);
        for (int32_t y = 0; y < frame.h; ++y)
            for (int32_t x = 0; x < frame.w; ++x) {
                const int v = (x * 7 + y * 13) % 5;
                frame.In(x, y) = v == 0 ? PixelYC{0, 0, 0} : v == 1 ? PixelYC{4096, 0, 0} : kBackground;
            }
        frame.settings[ChatX] = 30;
        frame.settings[ChatY] = 50;
        frame.settings[NameFieldX] = 60;
        frame.settings[NameFieldY] = 20;
        return frame;
    };
    std::vector<PixelYC> reference;
    for (int type = 1; type <= 3; ++type) {
        for (uint8_t pattern : std::initializer_list<uint8_t>{0x00, 0x0B, 0x66, 0x67, 0x68, 0x69, 0x6A, 0xFF}) {
            SCOPED_TRACE(testing::Message() << "type " << type << " pattern " << int(pattern));
            TestFrame frame = make();
            frame.settings[Type] = type;
            DirtyHeap heap{pattern};
            ASSERT_EQ(frame.RunWith(MapAllocator{DirtyHeap::Allocate, DirtyHeap::Release, &heap}), 1);
            if (pattern == 0x00) reference = frame.result;
            EXPECT_EQ(std::memcmp(frame.result.data(), reference.data(), reference.size() * sizeof(PixelYC)), 0);
        }
    }
}

}  // namespace
