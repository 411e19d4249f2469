// The preview for tuning: one PNG with the original frame, the masked frame and a map of what the
// filter found, side by side, with a legend.
#pragma once

#include <cstdint>

#include "cli/options.h"
#include "masking/host_records.h"
#include "names/found_map.h"
#include "names/frame_masker.h"

// Writes the preview that the options ask for. Throws Failure.
// `announce` prints the detection line (unless the options ask for quiet).
void WritePreview(const Options& options, bool announce = true);
