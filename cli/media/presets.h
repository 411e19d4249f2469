// The encoder speed presets: x264's names, which the VP9 encoder takes as its nearest speed.
#pragma once

#include <span>
#include <string>
#include <string_view>

struct Preset {
    const char* name;  // x264's name
    int vp9_speed;     // libvpx's cpu-used: the slower the preset, the more effort
};

// Every preset, fastest first.
std::span<const Preset> Presets();

// The preset of that name, or nullptr.
const Preset* FindPreset(std::string_view name);

// The names for a message: "ultrafast, superfast, ... veryslow or placebo".
std::string PresetNames();
