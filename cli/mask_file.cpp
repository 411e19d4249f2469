/*
 * Takes a still image or a video from decoder to finished file. MaskFile opens the input, lays out
 * the settings for the displayed size and passes control to MaskStill or MaskVideo. For video, the
 * reading loop trims, turns and classifies frames, may hold them back for their neighbours, and
 * submits them to workers that each own a FramePipeline. Results come back in order to be counted,
 * checked and encoded. An output file is committed last, after the writer has ended, so an
 * exception on the way skips the commit.
 */
#include "cli/mask_file.h"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/bench_times.h"
#include "cli/detection_choice.h"
#include "cli/frame_check.h"
#include "cli/frame_classes.h"
#include "cli/media/codec_choice.h"
#include "cli/media/encoder_choice.h"
#include "cli/media/encoder_thread.h"
#include "cli/media/failure.h"
#include "cli/media/frame_converter.h"
#include "cli/media/full_range.h"
#include "cli/media/media_reader.h"
#include "cli/media/media_writer.h"
#include "cli/media/orientation.h"
#include "cli/media/output_file.h"
#include "cli/media/png_file.h"
#include "cli/media/trim_range.h"
#include "cli/ordered_workers.h"
#include "cli/progress.h"
#include "cli/run_report.h"
#include "cli/stream_plan.h"
#include "masking/mark_codes.h"
#include "names/frame_masker.h"
#include "names/hit_clusters.h"
#include "names/pairing_leftovers.h"
#include "names/temporal_classes.h"

namespace {

// Frames masked at once at most: each thread keeps a frame's buffers several times over.
constexpr int kMostMaskingThreads = 4;

// The detection for the input, told to the user unless they asked for quiet.
DetectionChoice AnnouncedDetection(const Options& o, AVPixelFormat format) {
    const DetectionChoice choice = ChooseDetection(o.detect, format);
    if (!o.quiet) std::fprintf(stderr, "orvane: %s\n", choice.line.c_str());
    return choice;
}

// One decoded frame masked as displayed: to RGB, turned as the viewer sees it, through the
// filter (with the key classes of the frame's own planes for subsampled detection), and its
// changes written back into a frame of the output's format.
class FramePipeline {
public:
    // With `keep_blocks`, each Mask also keeps the block cells that pairing left unpainted, for
    // the check. With `bench`, the time of each stage goes there.
    FramePipeline(const Options& o, const DetectionChoice& detection, const int32_t* display_matrix, int width,
                  int height, AVPixelFormat out_format, ColourTags out_tags, bool keep_blocks, BenchTimes* bench)
        : subsampled_(detection.subsampled),
          least_hits_(detection.least_cluster_hits()),
          keep_blocks_(keep_blocks),
          bench_(bench),
          orientation_(display_matrix, width, height),
          converter_(width, height, out_format, out_tags),
          masker_(orientation_.displayed_width(), orientation_.displayed_height(), o.settings),
          strip_(StripArea::Of(o.settings.data())) {
        // Only a turned picture needs these buffers; an upright one is masked in place in the
        // converter's RGB frame.
        if (!orientation_.identity()) {
            // The row length is rounded up to a multiple of 64 bytes: 100 pixels take 300 bytes,
            // so the stride is 320.
            displayed_stride_ = (orientation_.displayed_width() * 3 + 63) & ~63;
            displayed_.resize(static_cast<size_t>(displayed_stride_) * orientation_.displayed_height());
            if (subsampled_)
                displayed_classes_.resize(static_cast<size_t>(orientation_.displayed_width()) *
                                          orientation_.displayed_height());
        }
    }

    // Masks the frame; with subsampled detection, on `classes` (the frame's own, or those
    // widened by the frames around it), which it changes: the hits of small clusters go.
    FramePtr Mask(const AVFrame* frame, uint8_t* classes) {
        FoundCodes* codes = keep_blocks_ ? &codes_ : nullptr;
        if (orientation_.identity()) {
            // The masker takes each band of rows as soon as ToRgb has written it. When ToRgb
            // returns, the whole frame has been handed over, which the MaskConverted calls below
            // rely on.
            converter_.ToRgb(frame, [&](int y0, int y1) {
                const BenchTimer timer(bench_, BenchStage::FilterPass);
                masker_.ConvertRows(converter_.rgb(), converter_.rgb_stride(), y0, y1);
            });
            if (subsampled_) {
                const BenchTimer timer(bench_, BenchStage::Clusters);
                // Small clusters have to go before the masker reads the classes, or their hits
                // would still count. This changes the caller's buffer.
                clusters_.DropSmall(classes, frame->width, frame->height, strip_, least_hits_);
            }
            int64_t changed = 0;
            {
                const BenchTimer timer(bench_, BenchStage::FilterPass);
                changed = subsampled_ ? masker_.MaskConvertedOnClasses(converter_.rgb(), converter_.rgb_stride(),
                                                                       classes, codes)
                                      : masker_.MaskConverted(converter_.rgb(), converter_.rgb_stride(), codes);
            }
            KeepBlocks(frame->width, frame->height);
            return converter_.FromRgb(frame, masker_.changes(), changed);
        }
        converter_.ToRgb(frame);
        orientation_.ToDisplayed(converter_.rgb(), converter_.rgb_stride(), displayed_.data(), displayed_stride_);
        int64_t changed = 0;
        if (subsampled_) {
            // The classes are turned just as the picture was, so that both line up pixel for
            // pixel. They take one byte a pixel, hence the final 1 and a stride equal to the
            // width.
            orientation_.ToDisplayed(classes, frame->width, displayed_classes_.data(), orientation_.displayed_width(),
                                     1);
            {
                const BenchTimer timer(bench_, BenchStage::Clusters);
                clusters_.DropSmall(displayed_classes_.data(), orientation_.displayed_width(),
                                    orientation_.displayed_height(), strip_, least_hits_);
            }
            const BenchTimer timer(bench_, BenchStage::FilterPass);
            masker_.ConvertRows(displayed_.data(), displayed_stride_, 0, orientation_.displayed_height());
            changed =
                masker_.MaskConvertedOnClasses(displayed_.data(), displayed_stride_, displayed_classes_.data(), codes);
        } else {
            const BenchTimer timer(bench_, BenchStage::FilterPass);
            changed = masker_.Mask(displayed_.data(), displayed_stride_, codes);
        }
        KeepBlocks(frame->width, frame->height);
        // The picture and its change flags go back to the stored orientation first, because
        // FromRgb sets them against the decoded frame, which was never turned.
        const ChangedPixels changes = orientation_.ToStored(displayed_.data(), displayed_stride_, masker_.changes(),
                                                            converter_.rgb(), converter_.rgb_stride());
        return converter_.FromRgb(frame, changes, changed);
    }

    // What the last Mask changed, on the frame as displayed.
    ChangedPixels changes() const { return masker_.changes(); }
    // With keep_blocks: what the last Mask painted and left unpainted for want of a partner, a
    // BlockCell a pixel on the frame as stored (rows its width apart); else empty.
    const std::vector<uint8_t>& blocks() const { return blocks_; }

private:
    // Translates the masker's codes, indexed by displayed position, into cells indexed by stored
    // position. After a quarter turn the displayed width is the stored height, so the two indexes
    // differ and each pixel is mapped through StoredX and StoredY.
    void KeepBlocks(int stored_width, int stored_height) {
        if (!keep_blocks_) return;
        // Refilling the whole buffer also removes the cells of the frame before, as the loop below
        // writes only some of them.
        blocks_.assign(static_cast<size_t>(stored_width) * stored_height, NoBlock);
        const int w = orientation_.displayed_width(), h = orientation_.displayed_height();
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const uint8_t code = codes_.painted[static_cast<size_t>(y) * w + x];
                // A pending mark becomes LeftUnpainted, and the blur and fill marks become
                // Painted; a pixel with another code stays NoBlock.
                if (code == MarkPending || code == MarkBlur || code == MarkFill1 || code == MarkFill2)
                    blocks_[static_cast<size_t>(orientation_.StoredY(x, y)) * stored_width +
                            orientation_.StoredX(x, y)] = code == MarkPending ? LeftUnpainted : Painted;
            }
    }

    bool subsampled_;
    int32_t least_hits_;  // the least cluster of hits kept
    bool keep_blocks_;
    BenchTimes* bench_;  // null without -benchmark
    FoundCodes codes_;
    std::vector<uint8_t> blocks_;
    Orientation orientation_;
    FrameConverter converter_;
    FrameMasker masker_;
    HitClusters clusters_;
    StripArea strip_;
    std::vector<uint8_t> displayed_, displayed_classes_;
    int displayed_stride_ = 0;
};

// The encoder for -c:v and -pix_fmt; its note about a changed format is said even when quiet.
EncoderChoice ChosenVideoCodec(const Options& o, AVPixelFormat source, bool webm, int width, int height) {
    try {
        const VideoCodecChoice choice =
            ChooseVideoCodec({o.choice.video_codec, o.choice.pixel_format}, source, webm, width, height);
        if (!choice.note.empty()) std::fprintf(stderr, "orvane: %s\n", choice.note.c_str());
        return choice.encoder;
    } catch (Failure& f) {
        // The chooser is not given the output's name, so it is added here. The exception was
        // caught by reference, so the bare throw passes on the changed object.
        f.file = o.output;
        throw;
    }
}

// Decoding starts at the key frame before the span; what lies before the span is decoded and
// dropped.
void SeekToSpan(MediaReader& in, const TrimRange& trim) {
    if (!trim.active() || trim.start_seconds() <= 0) return;
    const AVStream* video = in.video_stream();
    const int64_t origin = in.format()->start_time == AV_NOPTS_VALUE ? 0 : in.format()->start_time;
    const int64_t video_start = video->start_time == AV_NOPTS_VALUE
                                    ? origin
                                    : av_rescale_q(video->start_time, video->time_base, AV_TIME_BASE_Q);
    // The span's start counts from the start of the file, while the seek position counts from the
    // start of the video stream. If the video begins 0.5 s after the file and the span at 10 s,
    // the result is 9.5 s.
    const double seek_to = trim.start_seconds() - static_cast<double>(video_start - origin) / AV_TIME_BASE;
    // At zero or below there is nothing to skip, and reading goes on from the beginning.
    if (seek_to > 0) in.SeekBefore(seek_to);
}

// Past the span by enough that the packets of other streams interleaved with its last frames
// (audio up to the end) have been read.
bool PastSpan(const TrimRange& trim, int64_t pts, AVRational time_base) {
    constexpr int64_t kInterleaveSlack = 2 * AV_TIME_BASE;
    // Tests a time two seconds before the frame's. With a span ending at 10 s, a frame at 11 s is
    // tested as 9 s and reading goes on; one at 12.5 s is tested as 10.5 s and ends it.
    return trim.Locate(pts - av_rescale_q(kInterleaveSlack, AV_TIME_BASE_Q, time_base), time_base) ==
           TrimRange::Place::After;
}

// Damage concealed, and an input that ends before the frames it announces, said on stderr.
void ReportDamage(const Options& o, const MediaReader& in) {
    if (in.frames_concealed() > 0)
        std::fprintf(stderr, "orvane: %s: %lld damaged video frame%s concealed\n", in.path().c_str(),
                     static_cast<long long>(in.frames_concealed()), in.frames_concealed() == 1 ? "" : "s");
    // A span with an end stops the reading early on purpose, so missing frames are reported only
    // when no such end was given.
    if (!o.choice.trimmed() || !o.choice.span_end()) {
        const std::string ended = in.EndedEarly();
        if (!ended.empty()) std::fprintf(stderr, "orvane: %s: %s\n", in.path().c_str(), ended.c_str());
    }
}

// A single picture goes through the same pipeline as a video frame, but on the calling thread and
// without trimming or waiting for neighbours.
void MaskStill(const Options& o, MediaReader& in, FrameCheck* check, RunReport& report, BenchTimes* bench) {
    FramePtr frame = NewFrame();
    if (!in.NextFrame(frame.get())) throw Failure{in.path(), "holds no picture"};
    const DetectionChoice detection = AnnouncedDetection(o, static_cast<AVPixelFormat>(frame->format));
    const AVPixelFormat out_format = StillImageFormat(static_cast<AVPixelFormat>(frame->format));
    ColourTags tags;
    // The picture is written as full-range RGB whatever the source was; its primaries and transfer
    // are carried over unchanged.
    tags.space = AVCOL_SPC_RGB;
    tags.range = AVCOL_RANGE_JPEG;
    tags.primaries = frame->color_primaries;
    tags.transfer = frame->color_trc;
    FramePipeline pipeline(o, detection, nullptr, frame->width, frame->height, out_format, tags,
                           check && check->pairing_type() != 0, bench);
    FrameClasses classes(o.settings[LumaTolerance], o.settings[ChromaTolerance],
                         detection.subsampled ? FrameThreads(o) : 1, detection.learned,
                         KeyClassesArea{StripArea::Of(o.settings.data())});
    if (bench) bench->Ran(detection.subsampled, detection.learned, detection.subsampled ? FrameThreads(o) : 1, 1);
    std::vector<uint8_t> frame_classes;
    if (detection.subsampled) {
        const BenchTimer timer(bench, BenchStage::KeyClasses);
        const uint8_t* classified = classes.Classify(frame.get());
        // Classify returns read-only classes, while Mask changes those it is given, so Mask works
        // on a copy.
        frame_classes.assign(classified, classified + static_cast<size_t>(frame->width) * frame->height);
    }
    FramePtr out = pipeline.Mask(frame.get(), frame_classes.empty() ? nullptr : frame_classes.data());
    report.Frame(pipeline.changes());
    if (bench) bench->Frame();
    if (check) check->Frame(out.get(), 0, 0.0, pipeline.blocks().empty() ? nullptr : pipeline.blocks().data());

    // The output is created only once masking has succeeded. It is written under a temporary path,
    // and Commit comes after the write.
    PendingOutput pending(o.output);
    WritePngFrame(pending.temp_path(), o.output, out.get());
    pending.Commit();
}

void MaskVideo(const Options& o, MediaReader& in, FrameCheck* check, RunReport& report, BenchTimes* bench) {
    const AVStream* video = in.video_stream();
    const AVCodecContext* decoder = in.decoder();

    // "-" is standard output, written as it comes; a file appears only when complete.
    std::optional<PendingOutput> pending;
    // Declared before the writer and so destroyed after it: on an exception the writer is gone
    // before the pending file is dealt with.
    if (o.output != "-") pending.emplace(o.output);
    MediaWriter writer(pending ? pending->temp_path() : "pipe:1", o.output, o.choice.container);

    // The first frame settles the pixel format, on which the encoder, the colour tags and the
    // detection all depend, before any frame is masked.
    const AVFrame* first = in.PeekFirstFrame();
    if (!first) throw Failure{in.path(), in.EndedEarly().empty() ? "holds no video frame" : in.EndedEarly()};
    const AVPixelFormat decoded_format = static_cast<AVPixelFormat>(first->format);

    // A container without a display matrix gets the picture turned upright, as ffmpeg turns
    // it; by moving samples where the chroma layout allows, else from a 4:4:4 copy.
    const int32_t* matrix = in.display_matrix();
    const Orientation orientation(matrix, decoder->width, decoder->height);
    // There are two ways to treat a rotated input. If the container keeps the matrix, the pipeline
    // turns its RGB copy for the filter and back again. If not, the samples themselves are turned
    // before the pipeline, which then gets a null matrix so that they are not turned twice.
    const bool turn_samples = !orientation.identity() && !writer.keeps_display_matrix();
    AVPixelFormat source_format = decoded_format;
    SwsPtr to_turnable;
    if (turn_samples && !TurnsExactly(decoded_format, matrix, decoder->width, decoder->height)) {
        const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(decoded_format);
        const bool rgb = d && (d->flags & AV_PIX_FMT_FLAG_RGB);
        const bool deep = d && d->comp[0].depth > 8;
        // The first case that fits wins: RGB comes before depth, so a 16-bit RGB source becomes
        // RGB24, while a 10-bit 4:2:0 source becomes 10-bit 4:4:4. Full range matters only for
        // 8-bit YUV, where the J format carries it.
        source_format = rgb                                 ? AV_PIX_FMT_RGB24
                        : deep                              ? AV_PIX_FMT_YUV444P10LE
                        : IsFullRangeFormat(decoded_format) ? AV_PIX_FMT_YUVJ444P
                                                            : AV_PIX_FMT_YUV444P;
        to_turnable.reset(sws_getContext(
            decoder->width, decoder->height, decoded_format, decoder->width, decoder->height, source_format,
            SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr));
        if (!to_turnable) throw Failure{"", "cannot set up the colour conversion"};
    }

    const int coded_width = turn_samples ? orientation.displayed_width() : decoder->width;
    const int coded_height = turn_samples ? orientation.displayed_height() : decoder->height;
    // The encoder is chosen for the frames the pipeline will receive: after any conversion to
    // 4:4:4, and with the turned size.
    const EncoderChoice encoder_choice = ChosenVideoCodec(o, source_format, writer.webm(), coded_width, coded_height);
    VideoFormat format;
    format.width = turn_samples ? orientation.displayed_width() : decoder->width;
    format.height = turn_samples ? orientation.displayed_height() : decoder->height;
    format.pixel_format = encoder_choice.pixel_format;
    format.codec = encoder_choice.codec;
    format.time_base = video->time_base;
    // A stream without a known average rate has a zero numerator there; the base rate then stands
    // in.
    format.frame_rate = video->avg_frame_rate.num > 0 ? video->avg_frame_rate : video->r_frame_rate;
    format.sample_aspect_ratio =
        video->sample_aspect_ratio.num > 0 ? video->sample_aspect_ratio : decoder->sample_aspect_ratio;
    // A quarter turn swaps the sides of each pixel, so a ratio of 4:3 becomes 3:4. An unknown
    // ratio is left alone.
    if (turn_samples && orientation.turned() && format.sample_aspect_ratio.num > 0)
        format.sample_aspect_ratio = AVRational{format.sample_aspect_ratio.den, format.sample_aspect_ratio.num};
    format.colour = OutputColourTags(decoder, first, format.pixel_format);
    format.crf = o.crf;
    format.qp = o.choice.qp;
    format.preset = o.preset;
    format.source = video;
    format.turned_upright = turn_samples;
    // The video and the planned streams are set up before Begin, as FFmpeg takes no new streams
    // once a header is written.
    writer.AddVideo(format);

    const TrimRange trim(o.choice, in.format()->start_time);
    StreamPlan streams(o, in.format(), in.video_index(), writer, trim);
    writer.CopyFileInformation(in.format());
    writer.Begin();
    // Told once the output is under way, so that a refused output gets its one line alone.
    const DetectionChoice detection = AnnouncedDetection(o, decoded_format);

    Progress progress(trim.FramesIn(in.expected_frames(), format.frame_rate), o.quiet);
    EncoderThread encoder(writer);

    // Packets of the other streams go through the same encoder object as the masked frames, so
    // both reach the writer by one route.
    const MediaReader::PacketSink copy = [&](AVPacket* packet) { streams.Packet(packet, encoder); };
    SeekToSpan(in, trim);
    // The classes are worked out on the frame as the pipeline gets it: a frame that stays turned
    // (its display matrix kept) has its strip elsewhere.
    const KeyClassesArea key_area{StripArea::Of(o.settings.data()), !orientation.identity() && !turn_samples};
    FrameClasses classes(o.settings[LumaTolerance], o.settings[ChromaTolerance],
                         detection.subsampled ? FrameThreads(o) : 1, detection.learned, key_area);
    // Frames wait here for the frames after them when the frames around count (--temporal).
    struct Decoded {
        FramePtr frame;
        double seconds;
    };
    // Kept in step with the temporal classes: each Push there goes with one entry added here, and
    // each PopMerged with one removed, so the front frame is the one the merged classes belong to.
    std::deque<Decoded> waiting;
    std::optional<TemporalClasses> temporal;
    // Exact detection has no classes to merge, so the temporal option has no effect on it and
    // frames are submitted at once.
    if (detection.subsampled && o.temporal > 0) temporal.emplace(format.width, format.height, o.temporal);
    int64_t done = 0;
    // Frames are masked a few at once, each thread with its own pipeline, and go on to the check
    // and the encoder in the order they came.
    struct MaskJob {
        FramePtr frame;
        std::vector<uint8_t> classes;  // empty for exact detection
        double seconds;
    };
    struct Masked {
        FramePtr frame;
        RunReport::FrameCount count;
        double seconds;
        std::vector<uint8_t> blocks;  // BlockCells for the check, when pairing leaves blocks unpainted
    };
    const bool keep_blocks = check && check->pairing_type() != 0;
    using Workers = OrderedWorkers<MaskJob, Masked>;
    // If FrameThreads gives 16, four frames are masked at once; if it gives 2, two are.
    const int masking_threads = std::min(FrameThreads(o), kMostMaskingThreads);
    if (bench)
        bench->Ran(detection.subsampled, detection.learned, detection.subsampled ? FrameThreads(o) : 1,
                   masking_threads);
    Workers workers(masking_threads, [&]() -> Workers::Worker {
        // Each worker makes its pipeline once and reuses the buffers from frame to frame. A
        // FramePipeline cannot be copied, so the lambda holds it by shared pointer.
        auto pipeline =
            std::make_shared<FramePipeline>(o, detection, turn_samples ? nullptr : matrix, format.width, format.height,
                                            format.pixel_format, format.colour, keep_blocks, bench);
        return [pipeline, &report](MaskJob& job) {
            FramePtr out = pipeline->Mask(job.frame.get(), job.classes.empty() ? nullptr : job.classes.data());
            // The blocks are copied into the result because the pipeline overwrites its own with
            // the next job, perhaps before this one is delivered.
            return Masked{std::move(out), report.Count(pipeline->changes()), job.seconds, pipeline->blocks()};
        };
    });
    // Runs once for each masked frame, in input order. `done` counts delivered frames, so the
    // check numbers them from 0 at the start of the span, not of the input.
    const auto deliver = [&](Masked& masked) {
        report.Add(masked.count);
        if (bench) bench->Frame();
        masked.frame->pts = trim.Shift(masked.frame->pts, video->time_base);
        if (check)
            check->Frame(masked.frame.get(), done, masked.seconds,
                         masked.blocks.empty() ? nullptr : masked.blocks.data());
        // The frame is moved away here, so the timestamp shift and the check must come before.
        encoder.Video(std::move(masked.frame));
        ++done;
        progress.Update(writer.stats());
    };
    const auto mask = [&](FramePtr source, const uint8_t* frame_classes, double seconds) {
        MaskJob job{std::move(source), {}, seconds};
        // The job may run after the caller has moved on to the next frame, so it takes its own
        // copy of the classes.
        if (frame_classes)
            job.classes.assign(frame_classes,
                               frame_classes + static_cast<size_t>(job.frame->width) * job.frame->height);
        workers.Submit(std::move(job), deliver);
    };
    const auto mask_waiting = [&](bool at_end) {
        // Before the end only frames whose neighbours have arrived are ready; with at_end set, the
        // rest are released without waiting for more.
        while (temporal->Ready(at_end)) {
            const uint8_t* merged = nullptr;
            {
                const BenchTimer timer(bench, BenchStage::FramesAround);
                merged = temporal->PopMerged();
            }
            mask(std::move(waiting.front().frame), merged, waiting.front().seconds);
            waiting.pop_front();
        }
    };
    FramePtr frame = NewFrame();
    int64_t decoded = 0;
    while (in.NextFrame(frame.get(), copy)) {
        const TrimRange::Place place = trim.Locate(frame->pts, video->time_base);
        // Frames outside the span are still read one by one, because NextFrame also passes the
        // other streams' packets to the sink. Reading stops only when PastSpan agrees.
        if (place != TrimRange::Place::Inside) {
            const bool past = place == TrimRange::Place::After && PastSpan(trim, frame->pts, video->time_base);
            av_frame_unref(frame.get());
            if (past) break;
            continue;
        }
        // The encoder, pipelines and class buffers were all sized from the decoder at the start,
        // so a frame of another size cannot be taken.
        if (frame->width != decoder->width || frame->height != decoder->height)
            throw Failure{in.path(),
                          "the frame size changes at video frame " + std::to_string(decoded) + "; not supported"};
        ++decoded;
        // Points to the latest form of the frame: decoded, converted or turned. The owners below
        // live until the end of this pass, so the pointer stays valid.
        const AVFrame* source = frame.get();
        FramePtr converted, turned;
        if (to_turnable) {
            converted = NewFrame();
            converted->format = source_format;
            converted->width = frame->width;
            converted->height = frame->height;
            // The format and size must be set before the buffer is allocated. The copied
            // properties include the timestamp, which sws_scale does not carry over.
            if (av_frame_get_buffer(converted.get(), 0) < 0 || av_frame_copy_props(converted.get(), frame.get()) < 0)
                throw Failure{"", "out of memory"};
            sws_scale(to_turnable.get(), frame->data, frame->linesize, 0, frame->height, converted->data,
                      converted->linesize);
            source = converted.get();
        }
        if (turn_samples) {
            turned = TurnFrame(source, matrix);
            source = turned.get();
        }
        const double seconds = FrameSeconds(video, frame.get());
        // The clone is a new reference to the same samples, not a copy of them. It keeps them
        // alive for the worker after `frame` is released and reused for the next picture.
        FramePtr kept(av_frame_clone(source));
        if (!kept) throw Failure{"", "out of memory"};
        const uint8_t* frame_classes = nullptr;
        if (detection.subsampled) {
            const BenchTimer timer(bench, BenchStage::KeyClasses);
            frame_classes = classes.Classify(source);
        }
        if (!temporal) {
            mask(std::move(kept), frame_classes, seconds);
        } else {
            {
                const BenchTimer timer(bench, BenchStage::FramesAround);
                temporal->Push(frame_classes);
            }
            waiting.push_back(Decoded{std::move(kept), seconds});
            mask_waiting(false);
        }
        av_frame_unref(frame.get());
    }
    // The held frames must be submitted before the workers are drained, or their results would
    // never be delivered.
    if (temporal) mask_waiting(true);
    workers.Take(true, deliver);
    // Only meaningful after the drain, since `done` grows on delivery and not on submission.
    if (done == 0)
        throw Failure{in.path(),
                      trim.active() ? "holds no video frame in the span of -ss, -t and -to" : "holds no video frame"};
    ReportDamage(o, in);
    // The order matters: the other streams hand over what is left, the encoder finishes, and then
    // the writer ends. Only after that is the byte count complete and the file ready to commit.
    streams.Finish(encoder);
    encoder.Finish();
    writer.End();
    progress.Finish(writer.stats());
    report.Wrote(writer.stats().bytes);
    if (pending) pending->Commit();
}

}  // namespace

void MaskFile(const Options& o, FrameCheck* check) {
    const auto started = std::chrono::steady_clock::now();
    MediaReader in(o.input, o.choice.ignore_errors);
    // A mismatch between input and output kind is refused before any output is created, with
    // status 2, as for a usage error.
    if (in.still_image() && !IsPngPath(o.output))
        throw Failure{o.output, "a still image gives a PNG; name the output with .png", 2};
    if (!in.still_image() && IsPngPath(o.output))
        throw Failure{o.output,
                      "a video gives a video (.mp4, .mkv, .mov, .webm); for one frame as a picture, use --preview", 2};
    // The positions as they fall on the frame the viewer sees.
    const Orientation shown(in.display_matrix(), in.decoder()->width, in.decoder()->height);
    // Positions are laid out for the displayed size: a stored 1920x1080 frame with a quarter turn
    // counts as 1080x1920.
    const LayoutInUse layout = LayoutFor(o, FrameSize{shown.displayed_width(), shown.displayed_height()});
    // Only the settings are replaced, and in a copy, so the caller's options keep what the user
    // gave.
    Options laid_out = o;
    laid_out.settings = layout.settings;
    // A still image counts as lossless here because its output is a PNG; for video the codec and
    // quality options decide.
    RunReport report(layout, in.still_image() || CodesLosslessly(o.choice.video_codec, o.crf, o.choice.qp));
    std::optional<BenchTimes> bench;
    if (o.benchmark) bench.emplace();
    if (in.still_image()) MaskStill(laid_out, in, check, report, bench ? &*bench : nullptr);
    else MaskVideo(laid_out, in, check, report, bench ? &*bench : nullptr);
    PrintRunReport(report, o.output, MessagesShown(o));
    if (bench) std::fputs(bench->Lines(started).c_str(), stderr);
}
