// The preview for tuning: one PNG with the original frame, the masked frame and a map of what the
// filter found, side by side, with a legend.
#pragma once

#include <cstdint>

#include "cli/options.h"
#include "masking/host_records.h"

struct MapColour {
    uint8_t r, g, b;
};

// The colours of the map, one per thing found; the legend shows them by these names.
inline constexpr MapColour kCandidateColour{255, 215, 0};
inline constexpr MapColour kHitColour{255, 40, 40};
inline constexpr MapColour kBlockColour{40, 130, 255};
inline constexpr MapColour kPendingColour{190, 90, 255};
inline constexpr MapColour kChatBandColour{0, 200, 110};
inline constexpr MapColour kNameStripOutline{255, 0, 255};
inline constexpr MapColour kChatBandOutline{0, 255, 255};

// Draws the map of what the passes found in the YC frame (w x h, stride w) into RGB24 rows:
// the original dimmed, candidates and hits where the detection left them, the name blocks and
// cells still pending as the painting sees them, the chat band, and the outlines of the name
// strip and the chat band from the settings.
// With `classes` (KeyClass bits, rows w apart), detection reads them instead of the key tables.
void DrawFoundMap(const PixelYC* frame_yc, const uint8_t* original_rgb, int original_stride, int32_t w, int32_t h,
                  const int32_t* settings, uint8_t* out, int out_stride, const uint8_t* classes = nullptr);

// Writes the preview that the options ask for. Throws Failure.
// `announce` prints the detection line (unless the options ask for quiet).
void WritePreview(const Options& options, bool announce = true);
