/*
 * Carries the frames to be checked through the detector and into the results: FrameFinder turns a
 * frame into planes and sorts the boxes found there, and FrameCheck enters them in the report, the
 * contact sheet and the dump. Frame does both steps at once, while Record takes boxes that were
 * found elsewhere. FinishCheck comes after the last frame, since it closes the dump and writes out
 * what was gathered.
 */
#include "cli/frame_check.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "cli/frame_classes.h"
#include "cli/media/failure.h"
#include "cli/media/output_file.h"
#include "cli/media/png_file.h"
#include "cli/system/files.h"
#include "names/plane_views.h"

namespace {

// Writes to `file`, but names `target` in failures: the caller passes a temporary path and the
// name the user gave.
void WriteText(const std::string& file, const std::string& target, const std::string& text) {
    std::FILE* out = OpenFile(file, "wb");
    if (!out) throw Failure{target, "cannot write the report"};
    const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
    // fclose stands first so that it runs even after a short write; it can also fail itself when
    // buffered bytes do not reach the disk.
    if (std::fclose(out) != 0 || !written) throw Failure{target, "cannot write the report"};
}

}  // namespace

// A type that pairs no blocks becomes 0. The members are initialised in the order they are
// declared, so pairing_type_ is ready for report_ and finder_.
FrameCheck::FrameCheck(int64_t every, bool with_sheet, int pairing_type)
    : every_(every),
      pairing_type_(PairsBlocks(pairing_type) ? pairing_type : 0),
      report_(every, pairing_type_),
      sheet_(with_sheet ? std::make_unique<ContactSheet>() : nullptr),
      dump_(ClusterDump::FromEnvironment()),
      finder_(pairing_type_) {}

SuspectRule CheckRule() {
    SuspectRule rule;
    const char* given = std::getenv("ORVANE_CHECK_RULE");
    if (!given || !*given) return rule;
    long long v[6];
    char end = 0;
    // The trailing %c catches anything after the sixth number: "1,2,3,4,5,6x" converts seven items
    // and is refused, as is a list that is too short.
    if (std::sscanf(given, "%lld,%lld,%lld,%lld,%lld,%lld%c", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &end) != 6)
        throw Failure{"ORVANE_CHECK_RULE", "takes six whole numbers, comma-separated", 2};
    // Keeps the values within int32_t, so the casts below lose nothing.
    for (long long n : v)
        if (n < 0 || n > INT32_MAX) throw Failure{"ORVANE_CHECK_RULE", "takes numbers from 0 to 2147483647", 2};
    // The order here is the order of the numbers in the variable.
    int32_t* fields[] = {&rule.sure_margin, &rule.least_pixels, &rule.least_sure,
                         &rule.least_peak,  &rule.least_height, &rule.least_down_per_mille};
    for (size_t i = 0; i < 6; ++i) *fields[i] = static_cast<int32_t>(v[i]);
    rule.learned = false;
    return rule;
}

SortedBoxes FrameFinder::Find(const AVFrame* frame, const uint8_t* blocks) {
    const SubsampledPlanes planes = planes_.Of(frame);
    if (!suspects_.Find(NamePlanesOf(planes, YcbcrCodingOf(frame)), workers_))
        throw Failure{"", "the learned name detector cannot read this picture"};
    const std::vector<LeakBox>& boxes = suspects_.boxes();
    // Without pairing, every box is a suspect and the second list stays empty.
    if (!PairsBlocks(pairing_type_) || boxes.empty()) return SortedBoxes{boxes, {}};
    // The filter's own record takes precedence; the look of the partner area is judged only
    // without it.
    if (blocks) return SortOnBlocks(boxes, suspects_.name_pixels(), blocks, planes.width, planes.height, pairing_type_);
    // DecodedPlanes gives RGB as BT.601 limited range.
    const auto format = static_cast<AVPixelFormat>(frame->format);
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
    const bool rgb = d && (d->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL));
    const PlaneColours colours =
        rgb ? PlaneColours{AVCOL_SPC_SMPTE170M, false} : PlaneColours{frame->colorspace, IsFullRange(frame)};
    // Built on first use and again only when the colours change, so a stream of constant colours
    // builds it once.
    if (!cover_ || !(cover_colours_ == colours)) {
        cover_.emplace(colours);
        cover_colours_ = colours;
    }
    return SortOnPartner(boxes, YuvPlanesOf(planes), *cover_, pairing_type_);
}

void FrameCheck::Frame(const AVFrame* frame, int64_t index, double seconds, const uint8_t* blocks) {
    if (!Wants(index)) return;
    const SortedBoxes boxes = finder_.Find(frame, blocks);
    Record(frame, index, seconds, boxes, finder_.clusters());
}

void FrameCheck::Record(const AVFrame* frame, int64_t index, double seconds, const SortedBoxes& boxes,
                        const std::vector<WeighedCluster>& clusters) {
    if (dump_) dump_->Frame(index, clusters);
    report_.Add(index, seconds, boxes.suspects, boxes.left_by_pairing);
    // Add must have run already: the sheet is given the index of the report's last range, as it
    // stands after this frame was entered.
    if (sheet_ && !boxes.suspects.empty())
        sheet_->Offer(frame, index, seconds, static_cast<int64_t>(report_.ranges().size()) - 1, boxes.suspects);
}

double FrameSeconds(const AVStream* stream, const AVFrame* frame) {
    const int64_t ts = frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : frame->pts;
    if (ts == AV_NOPTS_VALUE) return 0.0;
    const int64_t start = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
    // With a time base of 1/90000, a start of 9000 and a timestamp of 99000 this gives 1.0.
    return static_cast<double>(ts - start) * av_q2d(stream->time_base);
}

void CheckReportTargets(const Options& o) {
    if (!o.sheet.empty()) {
        if (!IsPngPath(o.sheet)) throw Failure{o.sheet, "the contact sheet is a PNG; name it with .png", 2};
        CheckOutputTarget(o.sheet, o.input, o.overwrite);
    }
    if (!o.json_report.empty()) CheckOutputTarget(o.json_report, o.input, o.overwrite);
    // Outputs that were not asked for are empty and are skipped below.
    const std::string others[] = {o.output, o.preview};
    for (const std::string& report : {o.sheet, o.json_report}) {
        if (report.empty()) continue;
        for (const std::string& other : others)
            if (!other.empty() && SameFile(report, other))
                throw Failure{report, "is also another output; choose another name", 2};
    }
    if (!o.sheet.empty() && !o.json_report.empty() && SameFile(o.sheet, o.json_report))
        throw Failure{o.sheet, "names both reports; choose another name", 2};
}

int FinishCheck(const Options& o, FrameCheck& check, const std::string& checked_file) {
    // Closed first, so a dump that could not be written throws before the summary is printed.
    check.CloseDump();
    std::fputs(check.report().Summary(checked_file).c_str(), stdout);
    // Flushed before the reports are written, so the summary is already out if one of them fails.
    std::fflush(stdout);
    if (!o.json_report.empty()) {
        PendingOutput pending(o.json_report);
        WriteText(pending.temp_path(), o.json_report, check.report().Json(checked_file));
        // Reached only when the writing did not throw, so a failed report is never committed under
        // its final name.
        pending.Commit();
    }
    if (!o.sheet.empty() && check.sheet()) {
        PendingOutput pending(o.sheet);
        check.sheet()->Write(pending.temp_path(), o.sheet, check.report().LeftByPairingLine());
        pending.Commit();
    }
    return check.report().frames_flagged() > 0 ? kNamesFoundStatus : 0;
}
