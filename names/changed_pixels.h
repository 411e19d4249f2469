// Which pixels of a frame the filter changed: one byte per pixel and, per row, the columns that
// hold them.
#pragma once

#include <cstdint>

struct ColumnSpan {
    int32_t first, end;  // first and one-past-last changed column; equal for a row with none
};

struct ChangedPixels {
    int32_t width = 0, height = 0;
    const uint8_t* map = nullptr;        // 1 = changed, rows `width` apart
    const ColumnSpan* spans = nullptr;   // one per row
    int32_t first_row = 0, end_row = 0;  // rows holding a changed pixel (equal when none)
};
