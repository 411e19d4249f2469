// Laying the four positions of the settings (the chat band and the name strip) out on a frame of
// another size than the one they were chosen for.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "masking/settings.h"

struct FrameSize {
    int32_t width = 0, height = 0;
    bool operator==(const FrameSize&) const = default;
};

// The frame size the host's default positions are laid out for.
inline constexpr FrameSize kDefaultLayout{1280, 720};

// The largest position the command takes: the filter counts rows and columns in 16 bits, so no
// frame is larger, while the host's trackbars stop at 2000.
inline constexpr int32_t kLargestPosition = 32767;

// True for the four settings that are places in the frame.
inline bool IsPosition(int setting) {
    return setting == ChatX || setting == ChatY || setting == NameFieldX || setting == NameFieldY;
}

// "1280x720" (also with 'X' or ':'); nothing for anything else or a side under 1 or over 32767.
std::optional<FrameSize> ParseFrameSize(const std::string& text);
std::string FrameSizeText(FrameSize size);

// The settings with the four positions moved from a frame of size `from` to one of size `to`, so
// that the chat band and the name strip cover the same part of the picture. The band's width and
// the strip's left column scale with the width, the band's top row with the height, each rounded
// the way that keeps more of the picture inside. The strip stays 20 rows tall (the filter's), so
// its middle row is what scales. The other five settings are left as they are.
template <typename Array>
Array ScaledLayout(Array settings, FrameSize from, FrameSize to);

int32_t ScaledBandWidth(int32_t chat_x, FrameSize from, FrameSize to);
int32_t ScaledBandTop(int32_t chat_y, FrameSize from, FrameSize to);
int32_t ScaledStripLeft(int32_t name_x, FrameSize from, FrameSize to);
int32_t ScaledStripTop(int32_t name_y, FrameSize from, FrameSize to);

template <typename Array>
Array ScaledLayout(Array settings, FrameSize from, FrameSize to) {
    settings[ChatX] = ScaledBandWidth(settings[ChatX], from, to);
    settings[ChatY] = ScaledBandTop(settings[ChatY], from, to);
    settings[NameFieldX] = ScaledStripLeft(settings[NameFieldX], from, to);
    settings[NameFieldY] = ScaledStripTop(settings[NameFieldY], from, to);
    return settings;
}
