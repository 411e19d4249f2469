// Whether a picture's samples use the full 0..255 range: FFmpeg's full-range (J) formats say so in
// the format itself, whatever the frame's range tag; any other frame says so by its tag.
#pragma once

#include "cli/media/ffmpeg.h"

// yuvj420p, yuvj422p, yuvj444p, yuvj440p and yuvj411p.
bool IsFullRangeFormat(AVPixelFormat format);
// A decoded frame: tagged full range, or in a full-range format.
bool IsFullRange(const AVFrame* decoded);
