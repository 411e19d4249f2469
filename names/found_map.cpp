/*
 * Paints a picture of the filter's findings over a darkened grey copy of the frame. DrawFoundMap
 * settles each pixel in one pass from the two code planes and the chat band's bounds, then lays
 * the two outlines on top, so they cover whatever was drawn beneath.
 */
#include "names/found_map.h"

#include <algorithm>
#include <cstddef>

#include "masking/detection.h"
#include "masking/mark_codes.h"
#include "masking/settings.h"

namespace {

constexpr LegendEntry kLegend[] = {{kCandidateColour, "candidate"},     {kHitColour, "hit"},
                                   {kBlockColour, "name block"},        {kPendingColour, "pending, no partner"},
                                   {kChatBandColour, "chat band"},      {kNameStripOutline, "name strip"},
                                   {kChatBandOutline, "chat band edge"}};

// Averages the pixel with the colour, so what is below still shows: 40 under 255 gives 147. The
// sum is taken as int and cannot wrap.
void Blend(uint8_t* p, MapColour c) {
    p[0] = static_cast<uint8_t>((p[0] + c.r) / 2);
    p[1] = static_cast<uint8_t>((p[1] + c.g) / 2);
    p[2] = static_cast<uint8_t>((p[2] + c.b) / 2);
}

void Set(uint8_t* p, MapColour c) {
    p[0] = c.r;
    p[1] = c.g;
    p[2] = c.b;
}

// A rectangle's outline clipped to the frame, two pixels thick.
void Outline(uint8_t* out, int stride, int32_t w, int32_t h, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
             MapColour c) {
    // Only the far edges are pulled in; a negative near edge is left alone, and put drops the
    // pixels that fall outside the frame.
    x1 = std::min(x1, w);
    y1 = std::min(y1, h);
    if (x0 >= x1 || y0 >= y1) return;
    auto put = [&](int32_t x, int32_t y) {
        if (x >= 0 && y >= 0 && x < w && y < h) Set(out + static_cast<ptrdiff_t>(y) * stride + x * 3, c);
    };
    // The second line goes inward from each edge, so the outline does not grow beyond its
    // rectangle.
    for (int t = 0; t < 2; ++t) {
        for (int32_t x = x0; x < x1; ++x) {
            put(x, y0 + t);
            put(x, y1 - 1 - t);
        }
        for (int32_t y = y0; y < y1; ++y) {
            put(x0 + t, y);
            put(x1 - 1 - t, y);
        }
    }
}

}  // namespace

std::span<const LegendEntry> FoundLegend() { return kLegend; }

void DrawFoundMap(const FoundCodes& codes, const uint8_t* original_rgb, int original_stride, int32_t w, int32_t h,
                  const int32_t* settings, uint8_t* out, int out_stride) {
    const int32_t band_x1 = std::min(settings[ChatX], w);
    const int32_t band_y0 = std::max(0, settings[ChatY]);
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* src = original_rgb + static_cast<ptrdiff_t>(y) * original_stride;
        uint8_t* dst = out + static_cast<ptrdiff_t>(y) * out_stride;
        for (int32_t x = 0; x < w; ++x) {
            // The weights add up to 256, so a shift by 8 would keep full brightness; the shift by
            // 10 leaves a quarter of it, and white comes out as 63.
            uint8_t* p = dst + x * 3;
            // The original, dimmed to grey, so what was found stands out.
            const auto grey =
                static_cast<uint8_t>((src[x * 3] * 77 + src[x * 3 + 1] * 150 + src[x * 3 + 2] * 29) >> 10);
            p[0] = p[1] = p[2] = grey;
            const size_t at = static_cast<size_t>(y) * w + x;
            const uint8_t final_code = codes.painted[at];
            const uint8_t found_code = codes.found[at];
            // The chat band comes first: inside it, neither name blocks nor pending cells are
            // tinted.
            if (x < band_x1 && y >= band_y0) Blend(p, kChatBandColour);
            else if (final_code == MarkBlur || final_code == MarkFill1) Blend(p, kBlockColour);
            else if (final_code == MarkPending) Blend(p, kPendingColour);
            // Separate from the tints above: a hit replaces the tint outright, while a candidate
            // mixes with it.
            if (found_code == MarkHit) Set(p, kHitColour);
            else if (found_code == MarkCandidate) Blend(p, kCandidateColour);
        }
    }
    // The strip runs from its left setting to the frame's right edge.
    Outline(out, out_stride, w, h, settings[NameFieldX], settings[NameFieldY], w, settings[NameFieldY] + kNameStripRows,
            kNameStripOutline);
    Outline(out, out_stride, w, h, 0, settings[ChatY], settings[ChatX], h, kChatBandOutline);
}
