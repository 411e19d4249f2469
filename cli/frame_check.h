// The leak check over a run of frames: every frame (or one in N) to 8-bit planes, through the
// detector, into the report and the contact sheet; then the summary on standard output and the
// reports asked for.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/check_report.h"
#include "cli/contact_sheet.h"
#include "cli/media/ffmpeg.h"
#include "cli/options.h"
#include "names/leak_detector.h"

// The exit status of a check that found suspected names.
inline constexpr int kNamesFoundStatus = 3;

// The detector with what it needs from one frame to the next: the frame's planes (as they are,
// or converted), and the keys coded in the frame's colours. One for each thread that looks.
class FrameFinder {
public:
    FrameFinder() = default;
    ~FrameFinder();
    FrameFinder(const FrameFinder&) = delete;
    FrameFinder& operator=(const FrameFinder&) = delete;

    // The boxes around name-like text in the frame; valid until the next call. Any pixel format
    // FFmpeg converts; planar 8-bit Y'CbCr is read as it is.
    const std::vector<LeakBox>& Find(const AVFrame* frame);

private:
    YuvPlanes Planes(const AVFrame* frame, PlaneColours& colours);

    std::optional<LeakKeys> keys_;
    std::optional<LeakDetector> detector_;
    SwsContext* to_yuv_ = nullptr;  // cached by sws_getCachedContext
    std::vector<uint8_t> converted_;
};

class FrameCheck {
public:
    FrameCheck(int64_t every, bool with_sheet);

    // Checks frame `index` (counting from 0) when it is one of the frames to check.
    void Frame(const AVFrame* frame, int64_t index, double seconds);
    // Whether frame `index` is one of the frames to check.
    bool Wants(int64_t index) const { return index % every_ == 0; }
    // Enters what was found in frame `index` into the report and the sheet; frames in order.
    void Record(const AVFrame* frame, int64_t index, double seconds, const std::vector<LeakBox>& boxes);

    CheckReport& report() { return report_; }
    const CheckReport& report() const { return report_; }
    const ContactSheet* sheet() const { return sheet_.get(); }

private:
    int64_t every_;
    CheckReport report_;
    std::unique_ptr<ContactSheet> sheet_;
    FrameFinder finder_;
};

// Seconds from the start of the stream to a decoded frame; 0 without timestamps.
double FrameSeconds(const AVStream* stream, const AVFrame* frame);

// Refuses report targets as other outputs are refused (and a sheet not named .png). Throws Failure.
void CheckReportTargets(const Options& options);
// Prints the summary of `checked_file` and writes the reports asked for, each through a temporary file. Returns
// the exit status: 0 when nothing was found, kNamesFoundStatus when something was.
int FinishCheck(const Options& options, const FrameCheck& check, const std::string& checked_file);
