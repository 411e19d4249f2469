#include "cli/frame_check.h"

#include <cstdio>

#include "cli/media/failure.h"
#include "cli/media/output_file.h"
#include "cli/media/png_file.h"
#include "cli/system/files.h"

namespace {

bool IsPlanarYuv8(AVPixelFormat format) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
    return d && !(d->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_HWACCEL)) &&
           (d->flags & AV_PIX_FMT_FLAG_PLANAR) && d->nb_components >= 3 && d->comp[0].depth == 8 &&
           d->comp[0].plane == 0 && d->comp[1].plane == 1 && d->comp[2].plane == 2;
}

bool FullRange(const AVFrame* frame) {
    const auto format = static_cast<AVPixelFormat>(frame->format);
    return frame->color_range == AVCOL_RANGE_JPEG || format == AV_PIX_FMT_YUVJ420P || format == AV_PIX_FMT_YUVJ422P ||
           format == AV_PIX_FMT_YUVJ444P || format == AV_PIX_FMT_YUVJ440P;
}

void WriteText(const std::string& file, const std::string& target, const std::string& text) {
    std::FILE* out = OpenFile(file, "wb");
    if (!out) throw Failure{target, "cannot write the report"};
    const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
    if (std::fclose(out) != 0 || !written) throw Failure{target, "cannot write the report"};
}

}  // namespace

FrameCheck::FrameCheck(int64_t every, bool with_sheet, int pairing_type)
    : every_(every),
      pairing_type_(PairsBlocks(pairing_type) ? pairing_type : 0),
      report_(every, pairing_type_),
      sheet_(with_sheet ? std::make_unique<ContactSheet>() : nullptr),
      finder_(pairing_type_) {}

FrameFinder::~FrameFinder() { sws_freeContext(to_yuv_); }

YuvPlanes FrameFinder::Planes(const AVFrame* frame, PlaneColours& colours) {
    const auto format = static_cast<AVPixelFormat>(frame->format);
    YuvPlanes p;
    p.width = frame->width;
    p.height = frame->height;
    if (IsPlanarYuv8(format)) {
        const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
        colours = PlaneColours{frame->colorspace, FullRange(frame)};
        p.y = frame->data[0];
        p.cb = frame->data[1];
        p.cr = frame->data[2];
        p.y_stride = frame->linesize[0];
        p.cb_stride = frame->linesize[1];
        p.cr_stride = frame->linesize[2];
        p.shift_x = d->log2_chroma_w;
        p.shift_y = d->log2_chroma_h;
        return p;
    }
    // Anything else (RGB, packed, deeper samples) becomes full-range BT.601 4:4:4 first.
    to_yuv_ = sws_getCachedContext(to_yuv_, frame->width, frame->height, format, frame->width, frame->height,
                                   AV_PIX_FMT_YUV444P, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!to_yuv_) throw Failure{"", "cannot set up the colour conversion"};
    const int* bt601 = sws_getCoefficients(AVCOL_SPC_SMPTE170M);
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
    const int* source = (d && (d->flags & AV_PIX_FMT_FLAG_RGB)) ? bt601 : sws_getCoefficients(frame->colorspace);
    sws_setColorspaceDetails(to_yuv_, source, FullRange(frame) ? 1 : 0, bt601, 1, 0, 1 << 16, 1 << 16);
    const size_t plane = static_cast<size_t>(frame->width) * frame->height;
    converted_.resize(3 * plane);
    uint8_t* dst[4] = {converted_.data(), converted_.data() + plane, converted_.data() + 2 * plane, nullptr};
    int dst_stride[4] = {frame->width, frame->width, frame->width, 0};
    sws_scale(to_yuv_, frame->data, frame->linesize, 0, frame->height, dst, dst_stride);
    colours = PlaneColours{AVCOL_SPC_SMPTE170M, true};
    p.y = dst[0];
    p.cb = dst[1];
    p.cr = dst[2];
    p.y_stride = p.cb_stride = p.cr_stride = frame->width;
    return p;
}

SortedBoxes FrameFinder::Find(const AVFrame* frame, const uint8_t* blocks) {
    PlaneColours colours;
    const YuvPlanes planes = Planes(frame, colours);
    if (!keys_ || !(keys_->colours() == colours)) {
        detector_.reset();
        keys_.emplace(colours);
        detector_.emplace(*keys_);
        cover_.emplace(colours);
    }
    const std::vector<LeakBox>& boxes = detector_->Find(planes);
    if (!PairsBlocks(pairing_type_) || boxes.empty()) return SortedBoxes{boxes, {}};
    if (blocks) return SortOnBlocks(boxes, detector_->text_edges(), blocks, planes.width, planes.height, pairing_type_);
    return SortOnPartner(boxes, planes, *cover_, pairing_type_);
}

void FrameCheck::Frame(const AVFrame* frame, int64_t index, double seconds, const uint8_t* blocks) {
    if (Wants(index)) Record(frame, index, seconds, finder_.Find(frame, blocks));
}

void FrameCheck::Record(const AVFrame* frame, int64_t index, double seconds, const SortedBoxes& boxes) {
    report_.Add(index, seconds, boxes.suspects, boxes.left_by_pairing);
    if (sheet_ && !boxes.suspects.empty())
        sheet_->Offer(frame, index, seconds, static_cast<int64_t>(report_.ranges().size()) - 1, boxes.suspects);
}

double FrameSeconds(const AVStream* stream, const AVFrame* frame) {
    const int64_t ts = frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : frame->pts;
    if (ts == AV_NOPTS_VALUE) return 0.0;
    const int64_t start = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
    return static_cast<double>(ts - start) * av_q2d(stream->time_base);
}

void CheckReportTargets(const Options& o) {
    if (!o.sheet.empty()) {
        if (!IsPngPath(o.sheet)) throw Failure{o.sheet, "the contact sheet is a PNG; name it with .png", 2};
        CheckOutputTarget(o.sheet, o.input, o.overwrite);
    }
    if (!o.json_report.empty()) CheckOutputTarget(o.json_report, o.input, o.overwrite);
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

int FinishCheck(const Options& o, const FrameCheck& check, const std::string& checked_file) {
    std::fputs(check.report().Summary(checked_file).c_str(), stdout);
    std::fflush(stdout);
    if (!o.json_report.empty()) {
        PendingOutput pending(o.json_report);
        WriteText(pending.temp_path(), o.json_report, check.report().Json(checked_file));
        pending.Commit();
    }
    if (!o.sheet.empty() && check.sheet()) {
        PendingOutput pending(o.sheet);
        check.sheet()->Write(pending.temp_path(), o.sheet, check.report().LeftByPairingLine());
        pending.Commit();
    }
    return check.report().frames_flagged() > 0 ? kNamesFoundStatus : 0;
}
