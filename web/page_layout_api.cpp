// What the page calls to lay the four positions out on the frame it shows: whether the defaults
// are used on a frame of another size than theirs (the warning `orvane` gives), and the scaling of
// its `--layout-from`, from the same code.
#include <emscripten/emscripten.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "masking/layout_scale.h"
#include "masking/settings.h"
#include "plugin/filter_entry.h"

namespace {

using Settings = std::array<int32_t, SettingCount>;

Settings Read(const int32_t* values) {
    Settings s{};
    std::copy(values, values + SettingCount, s.begin());
    return s;
}

}  // namespace

extern "C" {

// The frame size the default positions are laid out for.
EMSCRIPTEN_KEEPALIVE int32_t orvane_layout_width() { return kDefaultLayout.width; }
EMSCRIPTEN_KEEPALIVE int32_t orvane_layout_height() { return kDefaultLayout.height; }

// 1 when a w x h frame is not the one the default positions are laid out for while one of the four
// positions is still at its default: the case `orvane` warns of.
EMSCRIPTEN_KEEPALIVE int32_t orvane_layout_off_frame(const int32_t* settings, int32_t w, int32_t h) {
    if (FrameSize{w, h} == kDefaultLayout) return 0;
    const FilterDescriptor* d = GetFilterTable();
    for (int i = 0; i < SettingCount; ++i)
        if (IsPosition(i) && settings[i] == d->setting_defaults[i]) return 1;
    return 0;
}

// Reads a frame size as `--layout-from` does ("1280x720", also with 'X' or ':') into out[0], out[1];
// 0 when the text is none.
EMSCRIPTEN_KEEPALIVE int32_t orvane_parse_frame_size(const char* text, int32_t* out) {
    const std::optional<FrameSize> size = ParseFrameSize(text);
    if (!size) return 0;
    out[0] = size->width;
    out[1] = size->height;
    return 1;
}

// The nine settings in place, their positions moved from a from_w x from_h frame to a to_w x to_h
// one as `--layout-from` moves them. The trackbars stop where the command does not: a position
// past its trackbar's end is set to the end, and the result has bit i set for each setting i so
// cut short.
EMSCRIPTEN_KEEPALIVE int32_t orvane_scale_layout(int32_t* settings, int32_t from_w, int32_t from_h, int32_t to_w,
                                                 int32_t to_h) {
    const Settings scaled = ScaledLayout(Read(settings), FrameSize{from_w, from_h}, FrameSize{to_w, to_h});
    const FilterDescriptor* d = GetFilterTable();
    int32_t cut = 0;
    for (int i = 0; i < SettingCount; ++i) {
        settings[i] = std::min(scaled[i], d->setting_maxima[i]);
        if (scaled[i] > d->setting_maxima[i]) cut |= 1 << i;
    }
    return cut;
}

}  // extern "C"
