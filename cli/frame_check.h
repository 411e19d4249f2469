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
#include "cli/cluster_dump.h"
#include "cli/contact_sheet.h"
#include "cli/decoded_planes.h"
#include "cli/media/ffmpeg.h"
#include "cli/options.h"
#include "names/band_workers.h"
#include "names/covered_block.h"
#include "names/name_suspects.h"
#include "names/pairing_leftovers.h"

// The exit status of a check that found suspected names.
inline constexpr int kNamesFoundStatus = 3;

// The rule the check decides by: the verdict network, or the rule by hand whose six values
// ORVANE_CHECK_RULE gives in order, comma-separated (SuspectRule's fields after `learned`, for
// comparing it on recordings with truth: bench/leaks/tune_check.py). Throws Failure for a value it
// cannot read.
SuspectRule CheckRule();

// The learned detector with what it needs from one frame to the next: the frame's planes (as
// they are, or converted), and the look of covered blocks in the frame's colours. One for each
// thread that looks.
class FrameFinder {
public:
    // `pairing_type` 2 or 3: the text that pairing leaves visible by design is told apart from
    // suspected names; any other value: every box is a suspect.
    explicit FrameFinder(int pairing_type = 0, SuspectRule rule = CheckRule())
        : pairing_type_(pairing_type), suspects_(rule), workers_(1) {}
    FrameFinder(const FrameFinder&) = delete;
    FrameFinder& operator=(const FrameFinder&) = delete;

    // The boxes around name-like text in the frame, sorted. Any pixel format FFmpeg converts;
    // planar 8-bit Y'CbCr is read as it is. With `blocks` (a BlockCell a pixel, rows the frame's
    // width apart: what the filter painted and what it left unpainted for want of a partner), by
    // what the filter found; without, by the look of each box's partner area.
    SortedBoxes Find(const AVFrame* frame, const uint8_t* blocks = nullptr);

    // Every cluster of the last frame with the rule's judgement.
    const std::vector<WeighedCluster>& clusters() const { return suspects_.clusters(); }

private:
    int pairing_type_;
    DecodedPlanes planes_{"the check needs a YUV or RGB picture"};
    NameSuspects suspects_;
    BandWorkers workers_;
    std::optional<CoverLook> cover_;
    PlaneColours cover_colours_;
};

class FrameCheck {
public:
    // `pairing_type`: as FrameFinder takes it.
    FrameCheck(int64_t every, bool with_sheet, int pairing_type = 0);

    // Checks frame `index` (counting from 0) when it is one of the frames to check; `blocks` as
    // FrameFinder::Find takes it.
    void Frame(const AVFrame* frame, int64_t index, double seconds, const uint8_t* blocks = nullptr);
    // Whether frame `index` is one of the frames to check.
    bool Wants(int64_t index) const { return index % every_ == 0; }
    int pairing_type() const { return pairing_type_; }
    // Enters what was found in frame `index` into the report and the sheet, and its weighed
    // clusters into the dump when there is one; frames in order.
    void Record(const AVFrame* frame, int64_t index, double seconds, const SortedBoxes& boxes,
                const std::vector<WeighedCluster>& clusters);
    // Whether the weighed clusters are dumped (ORVANE_CHECK_DUMP).
    bool dumping() const { return dump_ != nullptr; }
    // Closes the dump. Throws Failure when it could not be written.
    void CloseDump() {
        if (dump_) dump_->Close();
    }

    CheckReport& report() { return report_; }
    const CheckReport& report() const { return report_; }
    const ContactSheet* sheet() const { return sheet_.get(); }

private:
    int64_t every_;
    int pairing_type_;
    CheckReport report_;
    std::unique_ptr<ContactSheet> sheet_;
    std::unique_ptr<ClusterDump> dump_;
    FrameFinder finder_;
};

// Seconds from the start of the stream to a decoded frame; 0 without timestamps.
double FrameSeconds(const AVStream* stream, const AVFrame* frame);

// Refuses report targets as other outputs are refused (and a sheet not named .png). Throws Failure.
void CheckReportTargets(const Options& options);
// Prints the summary of `checked_file` and writes the reports asked for, each through a temporary file. Returns
// the exit status: kNamesFoundStatus when suspected names were found, else 0 (text that pairing
// leaves visible by design is reported, and is no finding).
int FinishCheck(const Options& options, FrameCheck& check, const std::string& checked_file);
