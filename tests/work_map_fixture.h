// Work maps for calling single passes in tests, laid out and cleared as the frame callback does.
#pragma once

#include <cstdint>
#include <vector>

#include "masking/work_maps.h"

struct WorkMapFixture {
    WorkMapFixture(int32_t max_w, int32_t max_h, int32_t h) : layout(LayoutWorkMaps(max_w, max_h)) {
        marks.assign(layout.mark_bytes, 0xEE);  // rows below the frame hold leftovers, as a heap would
        flags.assign(layout.flag_bytes, 0xEE);
        ClearWorkMaps(layout, marks.data(), flags.data(), max_w, h);
        maps = MapsAtOrigin(layout, marks.data(), flags.data(), max_w);
    }
    uint8_t Cell(int32_t x, int32_t y) const { return maps.Cell(x, y); }
    uint8_t Flag(int32_t y) const { return maps.flags[y]; }

    MapLayout layout;
    std::vector<uint8_t> marks, flags;
    WorkMaps maps{};
};
