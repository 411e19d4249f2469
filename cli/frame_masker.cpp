#include "cli/frame_masker.h"

#include "cli/host_colour.h"
#include "plugin/filter_entry.h"

FrameMasker::FrameMasker(int32_t width, int32_t height, const SettingArray& settings)
    : width_(width),
      height_(height),
      settings_(settings),
      edit_(static_cast<size_t>(width) * height),
      temp_(static_cast<size_t>(width) * height),
      changed_(static_cast<size_t>(width) * height) {
    // Our own record for the running filter, as the host keeps one: a copy of the descriptor
    // whose setting_values points to the current values.
    instance_ = *GetFilterTable();
    instance_.setting_values = settings_.data();
}

int64_t FrameMasker::Mask(uint8_t* rgb, int stride) {
    for (int32_t y = 0; y < height_; ++y)
        RgbRowToYc(rgb + static_cast<ptrdiff_t>(y) * stride, edit_.data() + static_cast<size_t>(y) * width_, width_);

    FrameInfo frame{};
    frame.edit_image = edit_.data();
    frame.temp_image = temp_.data();
    frame.w = frame.max_w = width_;
    frame.h = frame.max_h = height_;
    instance_.frame_callback(&instance_, &frame);
    // The callback exchanged the buffers: edit_image now designates the result.
    const PixelYC* result = frame.edit_image;
    const PixelYC* input = frame.temp_image;

    int64_t changed = 0;
    first_row_ = end_row_ = 0;
    for (int32_t y = 0; y < height_; ++y) {
        const size_t row = static_cast<size_t>(y) * width_;
        const int32_t n = YcRowToRgbWhereChanged(input + row, result + row, rgb + static_cast<ptrdiff_t>(y) * stride,
                                                 changed_.data() + row, width_);
        if (n > 0) {
            if (changed == 0) first_row_ = y;
            end_row_ = y + 1;
        }
        changed += n;
    }
    return changed;
}
