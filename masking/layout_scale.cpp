#include "masking/layout_scale.h"

#include <algorithm>
#include <cstdlib>

#include "masking/detection.h"

namespace {

std::optional<int32_t> Side(const std::string& text) {
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    const long v = std::strtol(text.c_str(), nullptr, 10);
    if (v < 1 || v > kLargestPosition) return std::nullopt;
    return static_cast<int32_t>(v);
}

// value * to / from, rounded down or up; in 64 bits, so no size can overflow it.
int64_t Down(int64_t value, int32_t to, int32_t from) { return value * to / from; }
int64_t Up(int64_t value, int32_t to, int32_t from) { return (value * to + from - 1) / from; }

int32_t Clamped(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, 0, kLargestPosition)); }

}  // namespace

std::optional<FrameSize> ParseFrameSize(const std::string& text) {
    const size_t cut = text.find_first_of("xX:");
    if (cut == std::string::npos) return std::nullopt;
    const std::optional<int32_t> w = Side(text.substr(0, cut)), h = Side(text.substr(cut + 1));
    if (!w || !h) return std::nullopt;
    return FrameSize{*w, *h};
}

std::string FrameSizeText(FrameSize size) { return std::to_string(size.width) + "x" + std::to_string(size.height); }

int32_t ScaledBandWidth(int32_t chat_x, FrameSize from, FrameSize to) {
    return Clamped(Up(chat_x, to.width, from.width));
}

int32_t ScaledBandTop(int32_t chat_y, FrameSize from, FrameSize to) {
    return Clamped(Down(chat_y, to.height, from.height));
}

int32_t ScaledStripLeft(int32_t name_x, FrameSize from, FrameSize to) {
    return Clamped(Down(name_x, to.width, from.width));
}

int32_t ScaledStripTop(int32_t name_y, FrameSize from, FrameSize to) {
    // The middle of the strip, twice over so that it stays whole: rows name_y to name_y + 19 have
    // their middle at name_y + 9.5.
    const int64_t middle_twice = Down(2 * static_cast<int64_t>(name_y) + kNameStripRows - 1, to.height, from.height);
    return Clamped((middle_twice - (kNameStripRows - 1)) / 2);
}
