#include "cli/mask_file.h"

#include <strings.h>

#include <vector>

#include "cli/encoder_choice.h"
#include "cli/encoder_thread.h"
#include "cli/failure.h"
#include "cli/frame_converter.h"
#include "cli/frame_masker.h"
#include "cli/media_reader.h"
#include "cli/media_writer.h"
#include "cli/orientation.h"
#include "cli/output_file.h"
#include "cli/png_file.h"
#include "cli/progress.h"

namespace {

// One decoded frame masked as displayed: to RGB, turned as the viewer sees it, through the
// filter, and its changes written back into a frame of the output's format.
class FramePipeline {
public:
    FramePipeline(const Options& o, const int32_t* display_matrix, int width, int height, AVPixelFormat out_format,
                  ColourTags out_tags)
        : orientation_(display_matrix, width, height),
          converter_(width, height, out_format, out_tags),
          masker_(orientation_.displayed_width(), orientation_.displayed_height(), o.settings) {
        if (!orientation_.identity()) {
            displayed_stride_ = (orientation_.displayed_width() * 3 + 63) & ~63;
            displayed_.resize(static_cast<size_t>(displayed_stride_) * orientation_.displayed_height());
        }
    }

    FramePtr Mask(const AVFrame* frame) {
        if (orientation_.identity()) {
            converter_.ToRgb(frame, [&](int y0, int y1) {
                masker_.ConvertRows(converter_.rgb(), converter_.rgb_stride(), y0, y1);
            });
            const int64_t changed = masker_.MaskConverted(converter_.rgb(), converter_.rgb_stride());
            return converter_.FromRgb(frame, masker_.changes(), changed);
        }
        converter_.ToRgb(frame);
        orientation_.ToDisplayed(converter_.rgb(), converter_.rgb_stride(), displayed_.data(), displayed_stride_);
        const int64_t changed = masker_.Mask(displayed_.data(), displayed_stride_);
        const ChangedPixels changes = orientation_.ToStored(displayed_.data(), displayed_stride_, masker_.changes(),
                                                            converter_.rgb(), converter_.rgb_stride());
        return converter_.FromRgb(frame, changes, changed);
    }

private:
    Orientation orientation_;
    FrameConverter converter_;
    FrameMasker masker_;
    std::vector<uint8_t> displayed_;
    int displayed_stride_ = 0;
};

void MaskStill(const Options& o, MediaReader& in) {
    FramePtr frame = NewFrame();
    if (!in.NextFrame(frame.get())) throw Failure{in.path(), "holds no picture"};
    const AVPixelFormat out_format = StillImageFormat(static_cast<AVPixelFormat>(frame->format));
    ColourTags tags;
    tags.space = AVCOL_SPC_RGB;
    tags.range = AVCOL_RANGE_JPEG;
    tags.primaries = frame->color_primaries;
    tags.transfer = frame->color_trc;
    FramePipeline pipeline(o, nullptr, frame->width, frame->height, out_format, tags);
    FramePtr out = pipeline.Mask(frame.get());

    PendingOutput pending(o.output);
    WritePngFrame(pending.temp_path(), o.output, out.get());
    pending.Commit();
}

void MaskVideo(const Options& o, MediaReader& in) {
    const AVStream* video = in.video_stream();
    const AVCodecContext* decoder = in.decoder();

    PendingOutput pending(o.output);
    MediaWriter writer(pending.temp_path(), o.output);

    const AVFrame* first = in.PeekFirstFrame();
    if (!first) throw Failure{in.path(), "holds no video frame"};
    const AVPixelFormat decoded_format = static_cast<AVPixelFormat>(first->format);
    const EncoderChoice encoder_choice = ChooseVideoEncoder(decoded_format, writer.webm());
    VideoFormat format;
    format.width = decoder->width;
    format.height = decoder->height;
    format.pixel_format = encoder_choice.pixel_format;
    format.codec = encoder_choice.codec;
    format.time_base = video->time_base;
    format.frame_rate = video->avg_frame_rate.num > 0 ? video->avg_frame_rate : video->r_frame_rate;
    format.sample_aspect_ratio = video->sample_aspect_ratio.num > 0 ? video->sample_aspect_ratio : decoder->sample_aspect_ratio;
    format.colour = OutputColourTags(decoder, first, format.pixel_format);
    format.crf = o.crf;
    format.preset = o.preset;
    format.source = video;
    writer.AddVideo(format);

    std::vector<int> copied(in.format()->nb_streams, -1);
    for (unsigned i = 0; i < in.format()->nb_streams; ++i)
        if (static_cast<int>(i) != in.video_index()) copied[i] = writer.AddCopy(in.format()->streams[i]);
    writer.CopyFileInformation(in.format());
    writer.Begin();

    FramePipeline pipeline(o, in.display_matrix(), format.width, format.height, format.pixel_format, format.colour);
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
        encoder.Video(pipeline.Mask(frame.get()));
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

void MaskFile(const Options& o) {
    MediaReader in(o.input);
    if (in.still_image() && !IsPngPath(o.output))
        throw Failure{o.output, "a still image gives a PNG; name the output with .png", 2};
    if (!in.still_image() && IsPngPath(o.output))
        throw Failure{o.output, "a video gives a video (.mp4, .mkv, .mov, .webm); for one frame as a picture, use --preview", 2};
    if (in.still_image()) MaskStill(o, in);
    else MaskVideo(o, in);
}
