// The filter written out a second time, step by step from its rules, for comparing with the module
// on small frames. Its maps span far more positions around the frame than any rule reaches, every
// one starting as MarkNone, so it needs neither the module's tailored margins nor its clearing.
#pragma once

#include <cstdint>
#include <vector>

#include "masking/host_records.h"
#include "tests/test_frame.h"

struct ReferenceRun {
    // The whole result buffer (max_w x max_h): the painted w x h frame, kUntouched elsewhere.
    std::vector<PixelYC> result;
    // The lowest map position (from the map origin, in bytes) that any step read or wrote.
    int64_t lowest_position = 0;
    int64_t pair_conversions = 0;  // cells that pairing gave the pair code
};

ReferenceRun ReferenceFilter(const std::vector<PixelYC>& edit, int32_t w, int32_t h, int32_t max_w, int32_t max_h,
                             const SettingValues& settings);
