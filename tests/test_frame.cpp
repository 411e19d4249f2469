/*
 * Connects a test's buffers and settings to the filter and runs it, either through a callback set
 * for the whole process or through FilterProcWith. Both ways call Prepare first, so settings and
 * sizes changed between runs take effect.
 */
#include "tests/test_frame.h"

#include <ostream>

std::ostream& operator<<(std::ostream& out, PixelYC p) {
    return out << "(" << p.y << ", " << p.cb << ", " << p.cr << ")";
}

SettingValues DefaultSettings() {
    const FilterDescriptor* descriptor = GetFilterTable();
    SettingValues values{};
    for (int i = 0; i < SettingCount; ++i) values[i] = descriptor->setting_defaults[i];
    return values;
}

TestFrame::TestFrame(int32_t w_, int32_t h_, int32_t max_w_, int32_t max_h_, PixelYC fill)
    : w(w_),
      h(h_),
      max_w(max_w_),
      max_h(max_h_),
      input(static_cast<size_t>(max_w_) * max_h_, fill),
      result(static_cast<size_t>(max_w_) * max_h_, kUntouched) {}

namespace {
FrameCallback frame_callback = nullptr;
}  // namespace

void UseFrameCallback(FrameCallback callback) { frame_callback = callback; }

int32_t TestFrame::Run() {
    if (!frame_callback) return RunWith(HeapAllocator());
    Prepare();
    return frame_callback(&instance, &info);
}

int32_t TestFrame::RunWith(const MapAllocator& allocator) {
    Prepare();
    return FilterProcWith(&instance, &info, allocator);
}

// Resetting the pointers also matters for a copied frame, whose info still holds the addresses of
// the source's buffers. The result buffer is not refilled, so a second run starts with the pixels
// of the first.
void TestFrame::Prepare() {
    info.edit_image = input.data();
    info.temp_image = result.data();
    info.w = w;
    info.h = h;
    info.max_w = max_w;
    info.max_h = max_h;
    instance.setting_values = settings.data();
}

std::vector<std::pair<int32_t, int32_t>> ChangedPixels(TestFrame& frame) {
    std::vector<std::pair<int32_t, int32_t>> changed;
    for (int32_t y = 0; y < frame.h; ++y)
        for (int32_t x = 0; x < frame.w; ++x)
            if (!(frame.Out(x, y) == frame.In(x, y))) changed.emplace_back(x, y);
    return changed;
}
