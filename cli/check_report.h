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
    // `pairing_type` 2 or 3: the text that pairing leaves visible is counted apart (0: none is).
    explicit CheckReport(int64_t every = 1, int pairing_type = 0) : every_(every), pairing_type_(pairing_type) {}

    // Frames are added in order; those without boxes count as checked only. `left_by_pairing`:
    // the boxes of text the pairing leaves visible by design, which are no suspects.
    void Add(int64_t frame, double seconds, const std::vector<LeakBox>& suspects,
             const std::vector<LeakBox>& left_by_pairing = {});
    // The check ended early: what stopped it (printed with the summary and kept in the report).
    void Stopped(const std::string& reason) { stopped_ = reason; }

    int64_t frames_checked() const { return checked_; }
    int64_t frames_flagged() const { return static_cast<int64_t>(flagged_.size()); }
    const std::vector<CheckedFrame>& flagged() const { return flagged_; }
    const std::vector<SuspectRange>& ranges() const { return ranges_; }
    // Frames with text left visible by pairing, with those boxes only.
    int64_t frames_left_by_pairing() const { return static_cast<int64_t>(left_by_pairing_.size()); }
    const std::vector<CheckedFrame>& left_by_pairing() const { return left_by_pairing_; }
    bool complete() const { return stopped_.empty(); }

    // The line that counts the frames with text left visible by pairing, without its newline;
    // empty when there are none.
    std::string LeftByPairingLine() const;
    // Lines for standard output: counts, one line per range, then the line of the text left by
    // pairing.
    std::string Summary(const std::string& file) const;
    // {"file", "frames_checked", "frames_flagged", "every", "complete", "ranges", "frames": [...],
    // "left_by_pairing": {"type", "frames", "boxes": [...]}}; the last only with a pairing type.
    std::string Json(const std::string& file) const;

private:
    int64_t every_;
    int pairing_type_;
    int64_t checked_ = 0;
    int64_t last_checked_ = -1;
    std::vector<CheckedFrame> flagged_;
    std::vector<SuspectRange> ranges_;
    std::vector<CheckedFrame> left_by_pairing_;
    std::string stopped_;
};

// 00:01:12.4: hours, minutes, seconds to a tenth.
std::string ClockTime(double seconds);
