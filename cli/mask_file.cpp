#include "cli/mask_file.h"

#include <strings.h>

#include <cstdio>
#include <vector>

#include "cli/check_file.h"
#include "cli/detection_choice.h"
#include "cli/encoder_thread.h"
#include "cli/failure.h"
#include "cli/frame_classes.h"
#include "cli/frame_converter.h"
#include "cli/frame_masker.h"
#include "cli/media_reader.h"
#include "cli/media_writer.h"
#include "cli/output_file.h"
#include "cli/png_file.h"
#include "cli/progress.h"

namespace {

// The detection for the input, told to the user unless they asked for quiet.
DetectionChoice AnnouncedDetection(const Options& o, AVPixelFormat format) {
    const DetectionChoice choice = ChooseDetection(o.detect, format);
    if (!o.quiet) std::fprintf(stderr, "%s\n", choice.line.c_str());
    return choice;
}

void MaskStill(const Options& o, MediaReader& in, FrameCheck* check) {
    FramePtr frame = NewFrame();
    if (!in.NextFrame(frame.get())) throw Failure{in.path(), "holds no picture"};
    const DetectionChoice detection = AnnouncedDetection(o, static_cast<AVPixelFormat>(frame->format));
    FrameConverter converter(frame->width, frame->height, AV_PIX_FMT_YUV444P, ColourTags{});
    converter.ToRgb(frame.get());
    FrameMasker masker(frame->width, frame->height, o.settings);
    if (detection.subsampled) {
        FrameClasses classes(o.settings[LumaTolerance], o.settings[ChromaTolerance]);
        masker.ConvertRows(converter.rgb(), converter.rgb_stride(), 0, frame->height);
        masker.MaskConvertedOnClasses(converter.rgb(), converter.rgb_stride(), classes.Classify(frame.get()));
    } else {
        masker.Mask(converter.rgb(), converter.rgb_stride());
    }
    if (check) {
        FramePtr masked = NewFrame();
        masked->format = AV_PIX_FMT_RGB24;
        masked->width = frame->width;
        masked->height = frame->height;
        masked->data[0] = converter.rgb();
        masked->linesize[0] = converter.rgb_stride();
        check->Frame(masked.get(), 0, 0.0);
    }

    PendingOutput pending(o.output);
    WritePng(pending.temp_path(), o.output, converter.rgb(), converter.rgb_stride(), frame->width, frame->height);
    pending.Commit();
}

void MaskVideo(const Options& o, MediaReader& in, FrameCheck* check) {
    const AVStream* video = in.video_stream();
    const AVCodecContext* decoder = in.decoder();

    PendingOutput pending(o.output);
    MediaWriter writer(pending.temp_path(), o.output);

    VideoFormat format;
    format.width = decoder->width;
    format.height = decoder->height;
    format.pixel_format = EncoderPixelFormat(decoder->pix_fmt);
    format.time_base = video->time_base;
    format.frame_rate = video->avg_frame_rate.num > 0 ? video->avg_frame_rate : video->r_frame_rate;
    format.sample_aspect_ratio = video->sample_aspect_ratio.num > 0 ? video->sample_aspect_ratio : decoder->sample_aspect_ratio;
    format.colour = OutputColourTags(decoder);
    format.crf = o.crf;
    format.preset = o.preset;
    writer.AddVideo(format);

    std::vector<int> copied(in.format()->nb_streams, -1);
    for (unsigned i = 0; i < in.format()->nb_streams; ++i)
        if (static_cast<int>(i) != in.video_index()) copied[i] = writer.AddCopy(in.format()->streams[i]);
    writer.Begin();
    // Told once the output is under way, so that a refused output gets its one line alone.
    const DetectionChoice detection = AnnouncedDetection(o, decoder->pix_fmt);

    FrameMasker masker(format.width, format.height, o.settings);
    FrameClasses classes(o.settings[LumaTolerance], o.settings[ChromaTolerance]);
    FrameConverter converter(format.width, format.height, format.pixel_format, format.colour);
    Progress progress(in.expected_frames(), o.quiet);
    EncoderThread encoder(writer);

    const MediaReader::PacketSink copy = [&](AVPacket* packet) {
        const int out = copied[packet->stream_index];
        if (out >= 0) encoder.Copy(packet, in.format()->streams[packet->stream_index]->time_base, out);
    };
    FramePtr frame = NewFrame();
    int64_t done = 0;
    while (in.NextFrame(frame.get(), copy)) {
        if (frame->width != format.width || frame->height != format.height)
            throw Failure{in.path(), "the frame size changes at video frame " + std::to_string(done) + "; not supported"};
        converter.ToRgb(frame.get(), [&](int y0, int y1) {
            masker.ConvertRows(converter.rgb(), converter.rgb_stride(), y0, y1);
        });
        const int64_t changed =
            detection.subsampled
                ? masker.MaskConvertedOnClasses(converter.rgb(), converter.rgb_stride(), classes.Classify(frame.get()))
                : masker.MaskConverted(converter.rgb(), converter.rgb_stride());
        FramePtr out = converter.FromRgb(frame.get(), masker, changed);
        if (check) check->Frame(out.get(), done, FrameSeconds(video, frame.get()));
        encoder.Video(std::move(out));
        av_frame_unref(frame.get());
        progress.Update(++done);
    }
    if (done == 0) throw Failure{in.path(), "holds no video frame"};
    encoder.Finish();
    writer.End();
    progress.Finish(done);
    pending.Commit();
}

}  // namespace

bool IsPngPath(const std::string& path) {
    return path.size() >= 4 && strcasecmp(path.c_str() + path.size() - 4, ".png") == 0;
}

void MaskFile(const Options& o, FrameCheck* check) {
    MediaReader in(o.input);
    if (in.still_image() && !IsPngPath(o.output))
        throw Failure{o.output, "a still image gives a PNG; name the output with .png", 2};
    if (!in.still_image() && IsPngPath(o.output))
        throw Failure{o.output, "a video gives a video (.mp4, .mkv, .mov, .webm); for one frame as a picture, use --preview", 2};
    if (in.still_image()) MaskStill(o, in, check);
    else MaskVideo(o, in, check);
}
