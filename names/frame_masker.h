// One RGB frame through the filter exactly as the host runs it: converted to YC with the host's
// formula, passed to FilterProc through the descriptor's frame callback, converted back.
#pragma once

#include <cstdint>
#include <vector>

#include "masking/host_records.h"
#include "masking/settings.h"
#include "masking/work_maps.h"
#include "names/changed_pixels.h"
#include "names/host_colour_rows.h"

// What the passes found, one code (a Mark value) per output pixel, rows `width` apart: `found` as
// the detection left it (candidates and hits), `painted` as the painting read it (name blocks and
// cells still pending). For a caller that shows what was found beside the masked frame.
struct FoundCodes {
    std::vector<uint8_t> found, painted;
};

class FrameMasker {
public:
    FrameMasker(int32_t width, int32_t height, const SettingArray& settings);
    // The settings the following masks use (for a caller that masks one frame again and again).
    void SetSettings(const SettingArray& settings) { settings_ = settings; }

    // Masks packed RGB24 rows in place. Pixels the filter copied keep their bytes; the others get
    // the inverse of the painted YC value. Returns the number of changed pixels.
    // With `codes`, the passes run on work maps of the masker's own, from which the codes are
    // copied; the masked pixels are the same either way.
    int64_t Mask(uint8_t* rgb, int stride, FoundCodes* codes = nullptr);

    // Mask in two steps, for a caller that has the frame a band of rows at a time: rows y0 to
    // y1 - 1 to YC while they are still in the cache, then, once every row is in, the filter and
    // the write-back (which returns what Mask returns).
    void ConvertRows(const uint8_t* rgb, int stride, int32_t y0, int32_t y1);
    int64_t MaskConverted(uint8_t* rgb, int stride, FoundCodes* codes = nullptr);
    // MaskConverted with what counts as a key colour read from a class plane (KeyClass bits, one
    // byte a pixel, rows `width` apart) instead of the key tables: the filter's other passes as
    // they are.
    int64_t MaskConvertedOnClasses(uint8_t* rgb, int stride, const uint8_t* classes, FoundCodes* codes = nullptr);

    // One byte per pixel (1 = changed), rows `width` apart; valid after Mask.
    const uint8_t* changed() const { return changed_.data(); }
    // First and one-past-last row holding a changed pixel (equal when nothing changed).
    int32_t first_changed_row() const { return first_row_; }
    int32_t end_changed_row() const { return end_row_; }
    // First and one-past-last changed column of row y (equal when the row has none); valid after Mask.
    int32_t first_changed_column(int32_t y) const { return spans_[static_cast<size_t>(y)].first; }
    int32_t end_changed_column(int32_t y) const { return spans_[static_cast<size_t>(y)].end; }
    // All of the above in one view; valid after Mask.
    ChangedPixels changes() const {
        return ChangedPixels{width_, height_, changed_.data(), spans_.data(), first_row_, end_row_};
    }

    // The YC frame that went in, as the filter saw it (valid after Mask).
    const PixelYC* input_yc() const { return edit_.data(); }
    int32_t width() const { return width_; }
    int32_t height() const { return height_; }
    const int32_t* settings() const { return settings_.data(); }

private:
    using Span = ColumnSpan;

    // Writes back the pixels where `result` differs from `input` and notes them.
    int64_t WriteBack(const PixelYC* input, const PixelYC* result, uint8_t* rgb, int stride);
    // Cleared work maps of the masker's own, for passes run here rather than through the callback.
    WorkMaps ClearedMaps();
    // Copies the codes of the maps the passes left into `codes`.
    void KeepCodes(const WorkMaps& maps, FoundCodes& codes) const;

    int32_t width_, height_;
    SettingArray settings_;
    HostColourRows rows_;
    std::vector<PixelYC> edit_, temp_;
    std::vector<uint8_t> changed_;
    // Per row: whether its bytes of changed_ may hold a 1 (so an unchanged row is cleared only
    // when an earlier frame marked it), and its changed columns.
    std::vector<uint8_t> marked_;
    std::vector<Span> spans_;
    std::vector<uint8_t> mark_block_, flag_block_;  // work maps of the passes run here
    FilterInstance instance_{};
    int32_t first_row_ = 0, end_row_ = 0;
};
