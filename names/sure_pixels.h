// A class-plane bit beside the filter's trigger and confirm bits: the pixel is one the learned
// detector is sure of, its logit well above the threshold at which it counts as name text.
// Scenery the detector takes for text lies near that threshold; a name the frame shows gives sure
// pixels by the dozen on its letters. The key classes set no such bit.
#pragma once

#include <cstdint>

#include "masking/class_detection.h"

inline constexpr uint8_t kSureNamePixel = 4;
static_assert((kSureNamePixel & (kCountsAsTrigger | kCountsAsConfirm)) == 0, "a bit of its own");
