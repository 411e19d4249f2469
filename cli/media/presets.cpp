/*
 * Holds the speed presets in one fixed table, read both by the lookup and by the list for
 * messages, so a new row reaches both.
 */
#include "cli/media/presets.h"

namespace {

constexpr Preset kPresets[] = {
    {"ultrafast", 8}, {"superfast", 7}, {"veryfast", 6}, {"faster", 5},   {"fast", 4},
    {"medium", 3},    {"slow", 2},      {"slower", 1},   {"veryslow", 0}, {"placebo", 0},
};

}  // namespace

std::span<const Preset> Presets() { return kPresets; }

const Preset* FindPreset(std::string_view name) {
    // The match is exact, capitals included.
    for (const Preset& p : kPresets)
        if (name == p.name) return &p;
    return nullptr;
}

std::string PresetNames() {
    std::string names;
    const std::span<const Preset> all = Presets();
    for (size_t i = 0; i < all.size(); ++i) {
        // Three names would read "a, b or c".
        if (i > 0) names += i + 1 == all.size() ? " or " : ", ";
        names += all[i].name;
    }
    return names;
}
