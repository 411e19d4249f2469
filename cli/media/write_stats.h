// How far the writing of an output has come, kept by the thread that writes and read by the one
// that draws the progress line.
#pragma once

#include <atomic>
#include <cstdint>

struct WriteStats {
    std::atomic<int64_t> video_frames{0};  // encoded video frames written to the container
    std::atomic<int64_t> video_end_us{0};  // end of the last of them, from the first one's start
    std::atomic<int64_t> bytes{0};         // bytes written to the file so far
};
