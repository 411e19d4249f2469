// The settings as the host shows them, read from the filter's own descriptor: one source for the
// labels, defaults and ranges that --help prints and range errors quote.
#pragma once

#include <cstdint>
#include <string>

#include "cli/system/code_page.h"

struct SettingInfo {
    std::string label;  // the host's label, converted from code page 932 to UTF-8
    int32_t default_value;
    int32_t minimum;
    int32_t maximum;
};

// Setting `index` (0..8) from the descriptor that GetFilterTable returns.
SettingInfo DescribeSetting(int index);
