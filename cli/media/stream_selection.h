// Which of the input's streams the output keeps: those -map names (every stream when no -map adds
// any), less those a -map -0:... leaves out, less audio with -an, subtitles with -sn and data
// with -dn.
#pragma once

#include <vector>

#include "cli/media/ffmpeg.h"
#include "cli/media/output_choice.h"

// One flag per input stream. Throws Failure (status 2) when the choice leaves out the video stream
// being masked.
std::vector<bool> SelectStreams(const OutputChoice& choice, const AVFormatContext* in, int masked_video);

// Whether the map names the stream (by type and place among its type, or by place in the file).
bool MapNames(const StreamMap& map, const AVFormatContext* in, int stream);
