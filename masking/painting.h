// The chat band and painting: the last two passes, the only ones that decide pixels.
#pragma once

#include <cstdint>

#include "masking/host_records.h"
#include "masking/work_maps.h"

struct KernelSet;

// FillChatBand in rows y0..y1-1 (0..h is the whole pass): marks the chat band, columns
// 0..min(chat_x, w)-1 of rows min(chat_y, h)..h-1. The band always reaches the frame's left and
// bottom edges and overrides whatever the name passes left there.
void FillChatBandRows(const WorkMaps& view, int32_t w, int32_t h, int32_t chat_x, int32_t chat_y, int32_t fill2,
                      int32_t y0, int32_t y1);

// PaintFrame for rows y0..y1-1 of the frame, their view cells final (0..h is the whole pass):
// writes temp_image from edit_image, pixel by pixel by the code of its view cell: blurred, filled
// with the colour of fill1 or fill2, or copied.
void PaintRows(const WorkMaps& view, const FrameInfo& frame, int32_t fill1, int32_t fill2, const KernelSet& kernels,
               int32_t y0, int32_t y1);

// VerticalBlur's two windows of kBlurWindowRows rows: for the pixel in row y, rows y - kBlurReach
// to y - kBlurWindowRows - 1 and rows y + kBlurWindowRows to y + kBlurReach - 1. Shared by the
// plain blur and the fast ones.
inline constexpr int32_t kBlurWindowRows = 10;
inline constexpr int32_t kBlurReach = 2 * kBlurWindowRows;
inline constexpr int32_t kBlurSeedLuma = 2000;  // the mid-grey seed every average starts from
inline constexpr int32_t kFullWhite = 4096;     // the luma of the pixels the blur leaves out

// Average of a mid-grey seed and the pixels 11..20 rows above and 10..19 rows below (x, y), each
// window taken only when it lies wholly inside the frame; full-white pixels are left out.
PixelYC VerticalBlur(const PixelYC* edit_image, int32_t max_w, int32_t h, int32_t x, int32_t y);
