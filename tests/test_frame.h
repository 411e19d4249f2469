// A frame as the host hands it over: two image buffers of max_w x max_h, a FrameInfo and the
// nine settings, with helpers to draw pixels and to run the filter.
#pragma once

#include <array>
#include <cstdint>
#include <iosfwd>
#include <vector>

#include "masking/filter_proc.h"
#include "masking/host_records.h"
#include "masking/settings.h"
#include "plugin/filter_entry.h"

inline bool operator==(PixelYC a, PixelYC b) { return a.y == b.y && a.cb == b.cb && a.cr == b.cr; }
std::ostream& operator<<(std::ostream& out, PixelYC p);

using SettingValues = std::array<int32_t, SettingCount>;
SettingValues DefaultSettings();

// A colour that matches no key at tolerance 0 and is not full white.
inline constexpr PixelYC kBackground{1000, 100, 100};
// A value painted into the result buffer before the call, to see what the filter wrote.
inline constexpr PixelYC kUntouched{-1234, 567, -890};

struct TestFrame {
    TestFrame(int32_t w, int32_t h, int32_t max_w, int32_t max_h, PixelYC fill = kBackground);

    PixelYC& In(int32_t x, int32_t y) { return input[static_cast<size_t>(y) * max_w + x]; }
    // The result after Run(): the buffer that edit_image designates.
    PixelYC Out(int32_t x, int32_t y) const { return info.edit_image[static_cast<size_t>(y) * max_w + x]; }

    // Runs the frame callback (or FilterProcWith the given allocator) and returns its result.
    int32_t Run();
    int32_t RunWith(const MapAllocator& allocator);

    // Points the FrameInfo at the buffers and the instance at the settings.
    void Prepare();

    int32_t w, h, max_w, max_h;
    std::vector<PixelYC> input;   // starts as edit_image
    std::vector<PixelYC> result;  // starts as temp_image, filled with kUntouched
    FrameInfo info{};
    FilterInstance instance{};
    SettingValues settings = DefaultSettings();
};

// Makes Run() call this frame callback (e.g. one taken from a loaded module) instead of the
// library's own FilterProc.
void UseFrameCallback(FrameCallback callback);

// The output pixels that differ from the input, as (x, y) pairs, inside the w x h frame.
std::vector<std::pair<int32_t, int32_t>> ChangedPixels(TestFrame& frame);
