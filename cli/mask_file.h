// Masking a whole file: a video re-encoded with its other streams copied, or a still image to PNG.
#pragma once

#include "cli/options.h"

class FrameCheck;

// Throws Failure; leaves nothing behind on failure. With `check`, every masked frame is also
// checked for names still visible, as it goes to the encoder.
void MaskFile(const Options& options, FrameCheck* check = nullptr);
