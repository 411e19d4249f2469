// The span of the input an output keeps (-ss, -t, -to), frame for frame: a frame is kept when its
// time is at or after the start and before the end, and the kept frames' timestamps start from
// the start. Times count from the input's own start time, as ffmpeg counts them.
#pragma once

#include <cstdint>
#include <optional>

#include "cli/media/ffmpeg.h"
#include "cli/media/output_choice.h"

class TrimRange {
public:
    TrimRange() = default;
    // `origin` is the input's start time in microseconds (AV_NOPTS_VALUE for none).
    TrimRange(const OutputChoice& choice, int64_t origin);

    bool active() const { return active_; }
    double start_seconds() const { return static_cast<double>(start_) / AV_TIME_BASE; }

    enum class Place { Before, Inside, After };
    // Where a timestamp in `time_base` lies; AV_NOPTS_VALUE lies inside.
    Place Locate(int64_t ts, AVRational time_base) const;
    // The timestamp moved so that the start of the span is 0; AV_NOPTS_VALUE stays.
    int64_t Shift(int64_t ts, AVRational time_base) const;
    // A timestamp in samples at `rate` from the start of the span (from 0 without one), and the
    // span's end in samples from its start (INT64_MAX when open).
    int64_t SampleOffset(int64_t ts, AVRational time_base, int rate) const;
    int64_t EndSample(int rate) const;
    // Of `whole` frames at `frame_rate` from the origin, how many lie in the span (for the
    // progress line: the frames the output will hold).
    int64_t FramesIn(int64_t whole, AVRational frame_rate) const;

private:
    bool active_ = false;
    int64_t origin_ = 0;          // microseconds
    int64_t start_ = 0;           // microseconds from the origin
    std::optional<int64_t> end_;  // microseconds from the origin
};
