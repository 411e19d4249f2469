// What a leak check found, frame by frame, and its two written forms: the summary for people and
// the JSON report for programs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "names/leak_detector.h"

struct CheckedFrame {
    int64_t frame;   // counting from 0 in decoding order
    double seconds;  // from the start of the stream
    std::vector<LeakBox> boxes;
};

// A stretch of checked frames in a row that all hold suspected names.
struct SuspectRange {
    int64_t first_frame, last_frame;
    double first_seconds, last_seconds;
    int64_t frames;  // suspect frames in it (fewer than the span with --every)
};

class CheckReport {
public:
    // `every`: one frame in `every` is checked; successive checked frames are `every` apart.
    explicit CheckReport(int64_t every = 1) : every_(every) {}

    // Frames are added in order; those without boxes count as checked only.
    void Add(int64_t frame, double seconds, const std::vector<LeakBox>& boxes);
    // The check ended early: what stopped it (printed with the summary and kept in the report).
    void Stopped(const std::string& reason) { stopped_ = reason; }

    int64_t frames_checked() const { return checked_; }
    int64_t frames_flagged() const { return static_cast<int64_t>(flagged_.size()); }
    const std::vector<CheckedFrame>& flagged() const { return flagged_; }
    const std::vector<SuspectRange>& ranges() const { return ranges_; }
    bool complete() const { return stopped_.empty(); }

    // Lines for standard output: counts, then one line per range.
    std::string Summary(const std::string& file) const;
    // {"file", "frames_checked", "frames_flagged", "every", "complete", "ranges", "frames": [...]}.
    std::string Json(const std::string& file) const;

private:
    int64_t every_;
    int64_t checked_ = 0;
    int64_t last_checked_ = -1;
    std::vector<CheckedFrame> flagged_;
    std::vector<SuspectRange> ranges_;
    std::string stopped_;
};

// 00:01:12.4: hours, minutes, seconds to a tenth.
std::string ClockTime(double seconds);
