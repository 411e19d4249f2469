#include "masking/painting.h"

#include <algorithm>
#include <cstring>

#include "masking/fill_colour.h"
#include "masking/kernels.h"
#include "masking/settings.h"

void FillChatBandRows(const WorkMaps& view, int32_t w, int32_t h, int32_t chat_x, int32_t chat_y, int32_t fill2,
                      int32_t y0, int32_t y1) {
    const MarkCode code = fill2 == Blur ? MarkBlur : MarkFill2;
    // The host counts rows and columns in 16 bits; a top above the frame counts as row 0.
    const int32_t top = std::min<int32_t>(std::max<int16_t>(Low16(chat_y), 0), h);
    const int32_t width = std::min<int32_t>(Low16(chat_x), w);
    if (width <= 0) return;
    for (int32_t y = std::max(top, y0); y < y1; ++y) std::memset(&view.Cell(0, y), code, static_cast<size_t>(width));
}

PixelYC VerticalBlur(const PixelYC* edit_image, int32_t max_w, int32_t h, int32_t x, int32_t y) {
    int32_t sum_y = kBlurSeedLuma, sum_cb = 0, sum_cr = 0, count = 1;
    auto take_window = [&](int32_t first_row) {
        for (int32_t r = first_row; r < first_row + kBlurWindowRows; ++r) {
            const PixelYC p = edit_image[static_cast<ptrdiff_t>(r) * max_w + x];
            if (p.y == kFullWhite) continue;
            sum_y += p.y;
            sum_cb += p.cb;
            sum_cr += p.cr;
            ++count;
        }
    };
    if (y >= kBlurReach) take_window(y - kBlurReach);
    if (y + kBlurReach <= h) take_window(y + kBlurWindowRows);
    // Integer division truncates toward zero, as the host's arithmetic does.
    return PixelYC{static_cast<int16_t>(sum_y / count), static_cast<int16_t>(sum_cb / count),
                   static_cast<int16_t>(sum_cr / count)};
}

void PaintRowPlain(const uint8_t* cells, const PixelYC* in, PixelYC* out, int32_t n, PixelYC colour1, PixelYC colour2) {
    for (int32_t x = 0; x < n; ++x) {
        switch (cells[x]) {
            case MarkBlur: break;
            case MarkFill1: out[x] = colour1; break;
            case MarkFill2: out[x] = colour2; break;
            default: out[x] = in[x]; break;
        }
    }
}

void BlurQuotientsPlain(const int32_t* sums, const int32_t* counts, int32_t* quotients, int32_t n) {
    for (int32_t i = 0; i < n; ++i) quotients[i] = sums[i] / counts[i];
}

void BlurFramePlain(const uint8_t* cells, const FrameInfo& frame, int32_t y0, int32_t y1) {
    for (int32_t y = y0; y < y1; ++y) {
        const ptrdiff_t row_start = static_cast<ptrdiff_t>(y) * frame.max_w;
        for (int32_t x = 0; x < frame.w; ++x)
            if (cells[row_start + x] == MarkBlur)
                frame.temp_image[row_start + x] = VerticalBlur(frame.edit_image, frame.max_w, frame.h, x, y);
    }
}

void PaintRows(const WorkMaps& view, const FrameInfo& frame, int32_t fill1, int32_t fill2, const KernelSet& kernels,
               int32_t y0, int32_t y1) {
    const PixelYC colour1 = FillColour(fill1);
    const PixelYC colour2 = FillColour(fill2);
    // A result larger than common processor caches leaves them before anything reads it: its
    // copied pixels are streamed out rather than stored, which spares reading each line first.
    constexpr int64_t kStreamedFrameBytes = int64_t{24} << 20;
    const bool stream = int64_t{frame.max_w} * frame.h * static_cast<int64_t>(sizeof(PixelYC)) > kStreamedFrameBytes;
    const auto paint_row = stream ? kernels.paint_row_streaming : kernels.paint_row;
    // Every pixel read comes from edit_image and every pixel is written once, so the blurred
    // pixels may be painted after the rest, and the rows in any order.
    for (int32_t y = y0; y < y1; ++y) {
        const ptrdiff_t row_start = static_cast<ptrdiff_t>(y) * frame.max_w;
        paint_row(&view.Cell(0, y), frame.edit_image + row_start, frame.temp_image + row_start, frame.w, colour1,
                  colour2);
    }
    if (stream) StoreFence();
    kernels.blur_frame(&view.Cell(0, 0), frame, y0, y1);
}
