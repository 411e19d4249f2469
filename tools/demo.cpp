// Runs the native module on a built-in sample frame and prints what it did.
//
// The frame is drawn here: a textured background, a few outlined white names, some of them in
// the name strip, and a chat window in the lower-left corner. The module is loaded with dlopen
// and driven through GetFilterTable only, as the host drives the DLL.
#include <dlfcn.h>

#include <cstdio>
#include <vector>

#include "plugin/host_records.h"

namespace {

constexpr int32_t kWidth = 1280, kHeight = 720;

struct SampleFrame {
    std::vector<PixelYC> pixels = std::vector<PixelYC>(size_t(kWidth) * kHeight);
    PixelYC& at(int x, int y) { return pixels[size_t(y) * kWidth + x]; }
};

// A white bar of text with a one-pixel black outline, standing in for a rendered name.
void DrawName(SampleFrame& frame, int left, int top, int length) {
    for (int y = top - 1; y <= top + 7; ++y)
        for (int x = left - 1; x <= left + length; ++x) {
            const bool inside = y >= top && y < top + 7 && x >= left && x < left + length && (x - left) % 4 != 3;
            frame.at(x, y) = inside ? PixelYC{4096, 0, 0} : PixelYC{0, 0, 0};
        }
}

SampleFrame DrawSample() {
    SampleFrame frame;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            frame.at(x, y) = PixelYC{int16_t(1200 + (x * 3 + y * 5) % 700), int16_t(-300 + (x % 97)),
                                     int16_t(200 - (y % 89))};
    DrawName(frame, 200, 150, 60);
    DrawName(frame, 640, 300, 48);
    DrawName(frame, 900, 500, 72);  // inside the default name strip
    for (int y = 600; y < 715; ++y)  // chat window
        for (int x = 5; x < 160; ++x) frame.at(x, y) = PixelYC{600, 80, -40};
    return frame;
}

}  // namespace

int main(int argc, char** argv) {
    const char* path = argc > 1 ? argv[1] : "build/native/libzv_kvr.so";
    void* module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        std::fprintf(stderr, "orvane_demo: cannot load %s: %s\n", path, dlerror());
        return 1;
    }
    auto get_table = reinterpret_cast<FilterDescriptor* (*)()>(dlsym(module, "GetFilterTable"));
    if (!get_table) {
        std::fprintf(stderr, "orvane_demo: %s has no GetFilterTable\n", path);
        return 1;
    }
    FilterDescriptor* filter = get_table();
    std::printf("loaded %s: \"%s\", %d settings, information \"%s\"\n", path, filter->name, filter->setting_count,
                filter->information);

    std::vector<int32_t> settings(filter->setting_defaults, filter->setting_defaults + filter->setting_count);
    FilterInstance instance{};
    instance.setting_values = settings.data();
    filter->init_callback(&instance);

    SampleFrame input = DrawSample();
    std::vector<PixelYC> result(input.pixels.size());
    FrameInfo frame{};
    frame.edit_image = input.pixels.data();
    frame.temp_image = result.data();
    frame.w = frame.max_w = kWidth;
    frame.h = frame.max_h = kHeight;
    const int32_t status = filter->frame_callback(&instance, &frame);

    long changed = 0, in_band = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const PixelYC a = input.at(x, y), b = frame.edit_image[size_t(y) * kWidth + x];
            if (a.y != b.y || a.cb != b.cb || a.cr != b.cr) {
                ++changed;
                if (x < settings[0] && y >= settings[1]) ++in_band;
            }
        }
    std::printf("settings:");
    for (int32_t v : settings) std::printf(" %d", v);
    std::printf("\nframe %dx%d: FilterProc returned %d, %ld pixels changed (%ld in the chat band, %ld elsewhere)\n",
                kWidth, kHeight, status, changed, in_band, changed - in_band);
    dlclose(module);
    return status == 1 ? 0 : 1;
}
