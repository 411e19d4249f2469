// What the frame callback accepts from the host before it touches a pixel or allocates a map.
#pragma once

#include <cstdint>

#include "masking/host_records.h"

// Rows and columns are counted in signed 16 bits by every pass.
inline constexpr int32_t kMaxFrameSide = 32767;

// Whether the records describe a frame whose every access stays inside the two images and the work
// maps: both records and the settings present; w <= max_w and h <= max_h; no side above
// kMaxFrameSide; and, for a frame with pixels (w and h > 0), a buffer of positive size, both images
// present and work maps whose size the address arithmetic can hold. A frame without pixels needs
// no buffer and no maps.
bool FrameIsAddressable(const FilterInstance* instance, const FrameInfo* frame);
