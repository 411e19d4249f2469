#include "names/frame_masker.h"

#include <cstring>
#include <new>

#include "masking/class_detection.h"
#include "masking/filter_proc.h"
#include "masking/settings.h"
#include "masking/work_maps.h"
#include "names/host_colour.h"
#include "plugin/filter_entry.h"

FrameMasker::FrameMasker(int32_t width, int32_t height, const SettingArray& settings)
    : width_(width),
      height_(height),
      settings_(settings),
      rows_(BestHostColourRows()),
      edit_(static_cast<size_t>(width) * height),
      temp_(static_cast<size_t>(width) * height),
      changed_(static_cast<size_t>(width) * height),
      marked_(static_cast<size_t>(height)),
      spans_(static_cast<size_t>(height)) {
    // Our own record for the running filter, as the host keeps one: a copy of the descriptor
    // whose setting_values points to the current values.
    instance_ = *GetFilterTable();
    instance_.setting_values = settings_.data();
}

int64_t FrameMasker::Mask(uint8_t* rgb, int stride, FoundCodes* codes) {
    ConvertRows(rgb, stride, 0, height_);
    return MaskConverted(rgb, stride, codes);
}

void FrameMasker::ConvertRows(const uint8_t* rgb, int stride, int32_t y0, int32_t y1) {
    for (int32_t y = y0; y < y1; ++y)
        rows_.rgb_to_yc(rgb + static_cast<ptrdiff_t>(y) * stride, edit_.data() + static_cast<size_t>(y) * width_,
                        width_);
}

int64_t FrameMasker::MaskConverted(uint8_t* rgb, int stride, FoundCodes* codes) {
    FrameInfo frame{};
    frame.edit_image = edit_.data();
    frame.temp_image = temp_.data();
    frame.w = frame.max_w = width_;
    frame.h = frame.max_h = height_;
    if (codes) {
        // The passes FilterProc runs, on maps that stay here to be read.
        const WorkMaps maps = ClearedMaps();
        RunPasses(frame, settings_.data(), Tolerances{settings_[LumaTolerance], settings_[ChromaTolerance]}, maps);
        KeepCodes(maps, *codes);
        return WriteBack(edit_.data(), temp_.data(), rgb, stride);
    }
    // The callback refuses a frame only when its work maps cannot be had; the buffers then hold
    // nothing to write back.
    if (instance_.frame_callback(&instance_, &frame) != 1) throw std::bad_alloc();
    // The callback exchanged the buffers: edit_image now designates the result.
    return WriteBack(frame.temp_image, frame.edit_image, rgb, stride);
}

int64_t FrameMasker::MaskConvertedOnClasses(uint8_t* rgb, int stride, const uint8_t* classes, FoundCodes* codes) {
    FrameInfo frame{};
    frame.edit_image = edit_.data();
    frame.temp_image = temp_.data();
    frame.w = frame.max_w = width_;
    frame.h = frame.max_h = height_;
    const WorkMaps maps = ClearedMaps();
    RunPassesOnClasses(frame, settings_.data(), ClassPlane{classes, width_}, maps);
    if (codes) KeepCodes(maps, *codes);
    return WriteBack(edit_.data(), temp_.data(), rgb, stride);
}

WorkMaps FrameMasker::ClearedMaps() {
    const MapLayout layout = LayoutWorkMaps(width_, height_);
    mark_block_.resize(layout.mark_bytes);
    flag_block_.resize(layout.flag_bytes);
    ClearWorkMaps(layout, mark_block_.data(), flag_block_.data(), width_, height_);
    return MapsAtOrigin(layout, mark_block_.data(), flag_block_.data(), width_);
}

void FrameMasker::KeepCodes(const WorkMaps& maps, FoundCodes& codes) const {
    // Final codes are in output coordinates; candidates and hits stay where detection left them.
    const WorkMaps view = PaintView(maps);
    const size_t pixels = static_cast<size_t>(width_) * height_;
    codes.found.resize(pixels);
    codes.painted.resize(pixels);
    for (int32_t y = 0; y < height_; ++y)
        for (int32_t x = 0; x < width_; ++x) {
            const size_t at = static_cast<size_t>(y) * width_ + x;
            codes.found[at] = maps.Cell(x, y);
            codes.painted[at] = view.Cell(x, y);
        }
}

int64_t FrameMasker::WriteBack(const PixelYC* input, const PixelYC* result, uint8_t* rgb, int stride) {
    int64_t changed = 0;
    first_row_ = end_row_ = 0;
    const size_t row_bytes = sizeof(PixelYC) * static_cast<size_t>(width_);
    for (int32_t y = 0; y < height_; ++y) {
        const size_t row = static_cast<size_t>(y) * width_;
        uint8_t* marks = changed_.data() + row;
        // Most rows come back as they went in: one compare of the whole row settles them.
        if (std::memcmp(input + row, result + row, row_bytes) == 0) {
            if (marked_[y]) std::memset(marks, 0, static_cast<size_t>(width_));
            marked_[y] = 0;
            spans_[y] = Span{0, 0};
            continue;
        }
        const RowChange change =
            rows_.write_back(input + row, result + row, rgb + static_cast<ptrdiff_t>(y) * stride, marks, width_);
        const int32_t n = change.count;
        marked_[y] = 1;
        spans_[y] = Span{change.first, change.end};
        if (n > 0) {
            if (changed == 0) first_row_ = y;
            end_row_ = y + 1;
        }
        changed += n;
    }
    return changed;
}
