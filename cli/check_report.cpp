/*
 * Gathers the outcome of a leak check one checked frame at a time and renders it as plain text or
 * JSON. Add groups frames as they arrive: it keeps the flagged ones with their boxes and joins
 * those checked back to back into ranges. Text left visible by pairing goes to a list of its own
 * and touches neither the flagged frames nor the ranges. Summary and Json read this state without
 * changing it.
 */
#include "cli/check_report.h"

#include "names/name_suspects.h"

#include <cmath>
#include <cstdio>
#include <sstream>

namespace {

std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::string Seconds(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", seconds);
    return text;
}

// A list of checked frames with their times and boxes, as the report's "frames" hold them.
std::string FrameList(const std::vector<CheckedFrame>& frames, const std::string& indent) {
    std::ostringstream s;
    s << "[";
    for (size_t i = 0; i < frames.size(); ++i) {
        const CheckedFrame& f = frames[i];
        s << (i ? "," : "") << "\n"
          << indent << "  {\"frame\": " << f.frame << ", \"time\": " << Seconds(f.seconds) << ", \"boxes\": [";
        for (size_t b = 0; b < f.boxes.size(); ++b) {
            const LeakBox& box = f.boxes[b];
            s << (b ? ", " : "") << "[" << box.x << ", " << box.y << ", " << box.w << ", " << box.h << "]";
        }
        s << "], \"evidence\": [";
        // Same order as the boxes above: entry b here belongs to box b there, so the two loops
        // must stay in step.
        for (size_t b = 0; b < f.boxes.size(); ++b) {
            const LeakBox& box = f.boxes[b];
            s << (b ? ", " : "") << "[" << box.edges << ", " << box.sure << ", " << box.peak << ", "
              << box.down_per_mille << ", " << box.cluster_height << "]";
        }
        s << "]}";
    }
    s << (frames.empty() ? "]" : "\n" + indent + "]");
    return s.str();
}

}  // namespace

std::string ClockTime(double seconds) {
    const long long tenths = std::llround(std::max(0.0, seconds) * 10.0);
    char text[32];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld.%lld", tenths / 36000, tenths / 600 % 60, tenths / 10 % 60,
                  tenths % 10);
    return text;
}

std::string CheckReport::LeftByPairingLine() const {
    if (left_by_pairing_.empty()) return "";
    // What the text that a pairing type leaves visible is: a type 3 title line sits above its name.
    const size_t frames = left_by_pairing_.size();
    return std::string(pairing_type_ == 3 ? "title lines" : "text") + " left visible by pairing type " +
           std::to_string(pairing_type_) + ": " + std::to_string(frames) + (frames == 1 ? " frame" : " frames");
}

void CheckReport::Add(int64_t frame, double seconds, const std::vector<LeakBox>& boxes,
                      const std::vector<LeakBox>& left_by_pairing) {
    // Worked out before last_checked_ is overwritten: whether the previously checked frame was
    // flagged. Comparing with that frame, not with frame - 1, keeps ranges whole when frames are
    // skipped: if 0, 5, 10 and 15 are checked and 10 is clean, 0 and 5 form one range of two
    // frames and 15 opens another.
    const bool follows_flagged = !flagged_.empty() && flagged_.back().frame == last_checked_ && last_checked_ >= 0;
    ++checked_;
    last_checked_ = frame;
    if (!left_by_pairing.empty()) left_by_pairing_.push_back(CheckedFrame{frame, seconds, left_by_pairing});
    if (boxes.empty()) return;
    flagged_.push_back(CheckedFrame{frame, seconds, boxes});
    if (follows_flagged) {
        // There is a range to extend, since each flagged frame before this one opened or extended
        // one.
        SuspectRange& r = ranges_.back();
        r.last_frame = frame;
        r.last_seconds = seconds;
        ++r.frames;
    } else {
        ranges_.push_back(SuspectRange{frame, frame, seconds, seconds, 1});
    }
}

std::string CheckReport::Summary(const std::string& file) const {
    std::ostringstream s;
    s << file << ": " << checked_ << (checked_ == 1 ? " frame" : " frames") << " checked";
    if (every_ > 1) s << " (one in " << every_ << ")";
    if (!stopped_.empty()) s << ", stopped early: " << stopped_;
    s << "\n";
    const std::string left = left_by_pairing_.empty() ? "" : LeftByPairingLine() + "\n";
    if (flagged_.empty()) {
        // The text report gives this caveat when nothing was flagged; Json includes it whatever
        // the result.
        s << "no visible names found\n" << kCheckCannotSee << "\n" << left;
        return s.str();
    }
    s << flagged_.size() << (flagged_.size() == 1 ? " frame" : " frames") << " with suspected names, in "
      << ranges_.size() << (ranges_.size() == 1 ? " stretch" : " stretches") << ":\n";
    for (const SuspectRange& r : ranges_) {
        s << "  " << ClockTime(r.first_seconds);
        if (r.last_frame != r.first_frame) s << "-" << ClockTime(r.last_seconds);
        s << " " << r.frames << (r.frames == 1 ? " frame" : " frames") << " (from frame " << r.first_frame << ")\n";
    }
    s << left;
    return s.str();
}

// Completeness is derived from the stop reason, so an empty reason reads as a complete check.
std::string CheckReport::Json(const std::string& file) const {
    std::ostringstream s;
    s << "{\n  \"file\": " << JsonString(file) << ",\n  \"frames_checked\": " << checked_
      << ",\n  \"frames_flagged\": " << flagged_.size() << ",\n  \"every\": " << every_
      << ",\n  \"complete\": " << (stopped_.empty() ? "true" : "false")
      << ",\n  \"not_seen\": " << JsonString(kCheckCannotSee);
    if (!stopped_.empty()) s << ",\n  \"stopped\": " << JsonString(stopped_);
    s << ",\n  \"ranges\": [";
    for (size_t i = 0; i < ranges_.size(); ++i) {
        const SuspectRange& r = ranges_[i];
        s << (i ? "," : "") << "\n    {\"first_frame\": " << r.first_frame << ", \"last_frame\": " << r.last_frame
          << ", \"start\": " << Seconds(r.first_seconds) << ", \"end\": " << Seconds(r.last_seconds)
          << ", \"frames\": " << r.frames << "}";
    }
    s << (ranges_.empty() ? "]" : "\n  ]") << ",\n  \"frames\": " << FrameList(flagged_, "  ");
    // Present whenever a pairing type is set, even with no such frames: frames_left is then 0 and
    // the list is empty.
    if (pairing_type_ != 0)
        s << ",\n  \"left_by_pairing\": {\"type\": " << pairing_type_
          << ", \"frames_left\": " << left_by_pairing_.size() << ", \"frames\": " << FrameList(left_by_pairing_, "    ")
          << "}";
    s << "\n}\n";
    return s.str();
}
