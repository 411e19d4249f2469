// The map of what the filter found in a frame, as the preview and the page show it: the original
// dimmed to grey, with candidates, hits, name blocks, pending cells and the chat band in colours,
// and the outlines of the name strip and the chat band; with its legend.
#pragma once

#include <cstdint>
#include <span>

#include "names/frame_masker.h"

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

struct LegendEntry {
    MapColour colour;
    const char* label;
};
// The legend, in the order it is shown.
std::span<const LegendEntry> FoundLegend();

// Draws the map of what the passes found (the codes a FrameMasker kept, w x h) into RGB24 rows:
// the original dimmed, candidates and hits where the detection left them, the name blocks and
// cells still pending as the painting saw them, the chat band, and the outlines of the name strip
// and the chat band from the settings the frame was masked with.
void DrawFoundMap(const FoundCodes& codes, const uint8_t* original_rgb, int original_stride, int32_t w, int32_t h,
                  const int32_t* settings, uint8_t* out, int out_stride);
