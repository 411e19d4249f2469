// The native module loaded with dlopen and driven only through GetFilterTable, as a host would.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "masking/host_records.h"
#include "tests/test_frame.h"

namespace {

FilterDescriptor* LoadModule() {
    static void* module = dlopen(NATIVE_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
    if (!module) return nullptr;
    auto get_table = reinterpret_cast<FilterDescriptor* (*)()>(dlsym(module, "GetFilterTable"));
    return get_table ? get_table() : nullptr;
}

TEST(NativeModule, ExportsOnlyTheDescriptor) {
    void* module = dlopen(NATIVE_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    EXPECT_NE(dlsym(module, "GetFilterTable"), nullptr);
    EXPECT_EQ(dlsym(module, "FilterProc"), nullptr);
    EXPECT_EQ(dlsym(module, "FilterInit"), nullptr);
}

TEST(NativeModule, DescriptorAndChatBand) {
    FilterDescriptor* d = LoadModule();
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d->name, "Orvane");
    ASSERT_EQ(d->setting_count, 9);
    FilterInstance instance{};
    ASSERT_EQ(d->init_callback(&instance), 1);

    // The host hands the defaults over; a 1280x720 frame without key colours in a larger buffer.
    std::vector<int32_t> values(d->setting_defaults, d->setting_defaults + 9);
    values[3] = 2000;  // no name strip
    instance.setting_values = values.data();
    const int32_t w = 1280, h = 720, max_w = 1296, max_h = 736;
    std::vector<PixelYC> edit(size_t(max_w) * max_h, kBackground), temp(edit.size(), kUntouched);
    FrameInfo frame{};
    frame.edit_image = edit.data();
    frame.temp_image = temp.data();
    frame.w = w, frame.h = h, frame.max_w = max_w, frame.max_h = max_h;

    ASSERT_EQ(d->frame_callback(&instance, &frame), 1);
    ASSERT_EQ(frame.edit_image, temp.data());
    ASSERT_EQ(frame.temp_image, edit.data());
    const PixelYC dark_blue{565, 297, -232};
    for (int32_t y = 0; y < max_h; ++y)
        for (int32_t x = 0; x < max_w; ++x) {
            const PixelYC expected = (x >= w || y >= h) ? kUntouched : (x < 170 && y >= 595) ? dark_blue : kBackground;
            ASSERT_EQ(temp[size_t(y) * max_w + x], expected) << x << "," << y;
        }
}

}  // namespace

// The same worked examples as the unit tests run here through the loaded module's export.
int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    FilterDescriptor* module = LoadModule();
    if (!module) {
        std::fprintf(stderr, "cannot load %s\n", NATIVE_MODULE_PATH);
        return 1;
    }
    UseFrameCallback(module->frame_callback);
    return RUN_ALL_TESTS();
}
