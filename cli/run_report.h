// What a masking run tells its user once it is done: where the chat band and the name strip lay
// in the frame when that may not be what was meant, whether any name was found, and a summary.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/options.h"
#include "masking/layout_scale.h"
#include "names/changed_pixels.h"

// The positions a run masks with, on the frame as displayed.
struct LayoutInUse {
    SettingArray settings{};
    FrameSize frame;
    std::optional<FrameSize> scaled_from;  // --layout-from, when the positions were scaled
};

// The options' settings laid out on a frame of this size (scaled when --layout-from asks for it).
LayoutInUse LayoutFor(const Options& options, FrameSize displayed);

// One line each, without a prefix: the frame is not the size the default positions are laid out
// for (while some position is at its default and nothing was scaled); the chat band or the name
// strip lies wholly or partly outside the frame.
std::vector<std::string> LayoutWarnings(const LayoutInUse& layout);

// What a blur leaves to be read, one line each, without a prefix. The blur of a pixel is worked
// out from the rows 10 to 20 above and below it, which lie inside the painted area wherever that
// is taller than the gap: text in a blurred chat band shows through as blurred copies, and
// blurred name blocks are sums of the covered name's own pixels, which a file that keeps every
// sample lets be worked back. Solid fills leave nothing of what they cover.
std::vector<std::string> BlurWarnings(const SettingArray& settings, FrameSize frame, bool lossless);

// "1.4 MiB", "812 KiB", "640 bytes".
std::string ByteCount(int64_t bytes);

// Counts, frame by frame, the pixels the filter changed: all of them, and those outside the chat
// band, which only covered names change.
class RunReport {
public:
    // `lossless`: the output keeps every sample, which BlurWarnings weighs.
    explicit RunReport(const LayoutInUse& layout, bool lossless = false) : layout_(layout), lossless_(lossless) {}

    void Frame(const ChangedPixels& changes) { Add(Count(changes)); }

    // Frame in two steps, for frames masked on other threads: what a frame changed (any thread),
    // then entered (frames in order).
    struct FrameCount {
        int64_t changed = 0, outside_band = 0;
        double pixels = 0;
    };
    FrameCount Count(const ChangedPixels& changes) const;
    void Add(const FrameCount& count);
    // The bytes written, where the writer counted them (standard output has no size to look up).
    void Wrote(int64_t bytes) { written_ = bytes; }
    std::optional<int64_t> written() const { return written_; }

    int64_t frames() const { return frames_; }
    int64_t frames_with_names() const { return frames_with_names_; }
    // Shares of the frame's pixels changed, 0 to 1.
    double average_share() const;
    double largest_share() const { return largest_share_; }

    // The warnings of the layout, of the blur and, when no frame had a name, that one, then the
    // summary line last; each without a prefix.
    std::vector<std::string> Lines(const std::string& output, int64_t output_bytes) const;

private:
    LayoutInUse layout_;
    bool lossless_;
    int64_t frames_ = 0, frames_with_names_ = 0;
    double share_sum_ = 0, largest_share_ = 0;
    std::optional<int64_t> written_;
};

// Which of orvane's own messages a run shows: -q hides all; -loglevel below info hides the
// summary, below warning the warnings too.
struct MessageLevel {
    bool warnings = true, summary = true;
};
MessageLevel MessagesShown(const Options& options);

// Prints the lines on stderr as orvane's, warnings marked as such, as far as `shown` allows.
void PrintRunReport(const RunReport& report, const std::string& output, MessageLevel shown);
