#include "masking/frame_checks.h"

#include "masking/work_maps.h"

bool FrameIsAddressable(const FilterInstance* instance, const FrameInfo* frame) {
    if (instance == nullptr || frame == nullptr || instance->setting_values == nullptr) return false;
    const FrameInfo& f = *frame;
    const bool has_pixels = f.w > 0 && f.h > 0;
    // Each entry is one way the record could lead a pass outside the images or the maps.
    const bool refused[] = {
        f.w > f.max_w,
        f.h > f.max_h,
        f.w > kMaxFrameSide,
        f.h > kMaxFrameSide,
        f.max_w > kMaxFrameSide,
        f.max_h > kMaxFrameSide,
        has_pixels && (f.max_w <= 0 || f.max_h <= 0),
        has_pixels && (f.edit_image == nullptr || f.temp_image == nullptr),
        has_pixels && f.max_w > 0 && f.max_h > 0 && !WorkMapsFit(f.max_w, f.max_h),
    };
    for (bool r : refused)
        if (r) return false;
    return true;
}
