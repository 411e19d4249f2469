// Masking a whole file: a video re-encoded with its other streams copied, or a still image to PNG.
#pragma once

#include "cli/options.h"

// Throws Failure; leaves nothing behind on failure.
void MaskFile(const Options& options);

// True when a path names a PNG file by its extension.
bool IsPngPath(const std::string& path);
