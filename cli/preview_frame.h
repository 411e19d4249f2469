// Finding the preview's frame in a file: by its number, seeking to the key frame before it when
// the stream's timestamps number its frames, or by its time; a frame past the end is a usage error.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "cli/media/ffmpeg.h"
#include "cli/media/media_reader.h"
#include "cli/options.h"

struct PreviewFrame {
    std::unique_ptr<MediaReader> reader;  // the input, as read to the frame
    FramePtr frame;
    int64_t number = -1;  // counting from 0; -1 when a seek by time left it unknown
    double seconds = 0;   // from the start of the video stream
    bool sought = false;  // reached by seeking rather than by decoding from the start
};

// The frame that --frame or --at choose (the first frame when neither is given). Throws Failure:
// status 2 for a frame past the end, naming how many frames or seconds there are.
PreviewFrame FindPreviewFrame(const std::string& path, const Options& options);
