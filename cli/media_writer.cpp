/*
 * Encodes frames and copies packets into one container file through FFmpeg. The calls have an
 * order: streams are added first, video before the others, Begin writes the header, the Write
 * calls feed packets, and End flushes the encoders and closes the file. Encoded packets pass
 * through Drain and copied ones through WriteCopy; both convert timestamps to the output stream's
 * time base before Write hands them to the muxer. FFmpeg's errors leave as Failure.
 */
#include "cli/media_writer.h"

#include <cctype>

#include "cli/failure.h"
#include "cli/output_file.h"

namespace {

// FFmpeg polls this while it blocks on I/O. A nonzero result makes the blocked call fail, and
// Begin and Write then let StopIfInterrupted name the real cause.
int CheckInterrupt(void*) { return InterruptSignal() != 0; }

std::string LowerExtension(const std::string& path) {
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    // A dot before the last slash belongs to a folder: "out.d/clip" has no extension, while
    // "out.d/clip.MKV" gives "mkv".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    std::string ext = path.substr(dot + 1);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

// libvpx's speed for the H.264 preset names: the slower the preset, the more effort.
int Vp9Speed(const std::string& preset) {
    static const char* const names[] = {"placebo", "veryslow", "slower", "slow", "medium",
                                        "fast",    "faster",   "veryfast", "superfast", "ultrafast"};
    static const int speeds[] = {0, 0, 1, 2, 3, 4, 5, 6, 7, 8};
    for (int i = 0; i < 10; ++i)
        if (preset == names[i]) return speeds[i];
    // An unknown name gets medium's speed.
    return 3;
}

}  // namespace

MediaWriter::MediaWriter(const std::string& file, const std::string& target) : target_(target) {
    const AVOutputFormat* container = av_guess_format(nullptr, target.c_str(), nullptr);
    if (!container)
        throw Failure{target, "unknown output type '." + LowerExtension(target) + "'; use .mp4, .mkv, .mov or .webm", 2};
    // Settles the encoders used later: VP9 and Opus for WebM, H.264 and AAC otherwise.
    webm_ = std::string(container->name) == "webm";
    if (avformat_alloc_output_context2(&format_, container, nullptr, file.c_str()) < 0 || !format_)
        throw Failure{target, "cannot set up the output container"};
    format_->interrupt_callback = AVIOInterruptCB{CheckInterrupt, nullptr};
}

MediaWriter::~MediaWriter() {
    video_encoder_.reset();
    audio_encoder_.reset();
    if (format_) {
        // Still open only when End did not get as far as closing it; avio_closep clears the
        // pointer, so the file is not closed twice.
        if (format_->pb && !(format_->oformat->flags & AVFMT_NOFILE)) avio_closep(&format_->pb);
        avformat_free_context(format_);
    }
}

void MediaWriter::AddVideo(const VideoFormat& f) {
    const char* name = webm_ ? "libvpx-vp9" : "libx264";
    const AVCodec* codec = avcodec_find_encoder_by_name(name);
    if (!codec) throw Failure{target_, std::string("the ") + name + " encoder is not available"};
    // 0 is a definite no. A negative answer means the container cannot tell, and is let through
    // here, whereas AddCopy accepts only 1.
    if (avformat_query_codec(format_->oformat, codec->id, FF_COMPLIANCE_NORMAL) == 0)
        throw Failure{target_, std::string("the ") + format_->oformat->name + " container cannot hold " + name + " video"};
    video_encoder_.reset(avcodec_alloc_context3(codec));
    AVCodecContext* c = video_encoder_.get();
    c->width = f.width;
    c->height = f.height;
    c->pix_fmt = f.pixel_format;
    c->time_base = f.time_base;
    c->framerate = f.frame_rate;
    c->sample_aspect_ratio = f.sample_aspect_ratio;
    c->color_range = f.colour.range;
    c->colorspace = f.colour.space;
    c->color_primaries = f.colour.primaries;
    c->color_trc = f.colour.transfer;
    c->thread_count = 0;
    // Such containers, MP4 among them, keep the codec headers in the file's header, so the encoder
    // must know before it is opened.
    if (format_->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* options = nullptr;
    av_dict_set_int(&options, "crf", f.crf, 0);
    if (webm_) {
        c->bit_rate = 0;  // constant quality
        av_dict_set_int(&options, "cpu-used", Vp9Speed(f.preset), 0);
        av_dict_set_int(&options, "row-mt", 1, 0);
    } else {
        av_dict_set(&options, "preset", f.preset.c_str(), 0);
    }
    const int r = avcodec_open2(c, codec, &options);
    av_dict_free(&options);
    if (r < 0) throw Failure{target_, std::string("cannot open the ") + name + " encoder: " + AvErrorText(r)};

    video_stream_ = avformat_new_stream(format_, nullptr);
    // Copied after opening, because the encoder fills in its extradata only then.
    avcodec_parameters_from_context(video_stream_->codecpar, c);
    video_stream_->time_base = c->time_base;
    video_stream_->avg_frame_rate = f.frame_rate;
    video_stream_->sample_aspect_ratio = f.sample_aspect_ratio;
}

int MediaWriter::AddCopy(const AVStream* in) {
    const AVMediaType type = in->codecpar->codec_type;
    if (type != AVMEDIA_TYPE_AUDIO && type != AVMEDIA_TYPE_SUBTITLE) return -1;
    if (in->disposition & AV_DISPOSITION_ATTACHED_PIC) return -1;
    if (avformat_query_codec(format_->oformat, in->codecpar->codec_id, FF_COMPLIANCE_NORMAL) != 1)
        throw Failure{target_, std::string("the ") + format_->oformat->name + " container cannot hold the input's " +
                                   avcodec_get_name(in->codecpar->codec_id) + " " + av_get_media_type_string(type) +
                                   " stream (stream " + std::to_string(in->index) + "); choose another output type, such as .mkv"};
    AVStream* out = avformat_new_stream(format_, nullptr);
    avcodec_parameters_copy(out->codecpar, in->codecpar);
    // The input container's tag may not be valid in this one; 0 lets the muxer choose its own.
    out->codecpar->codec_tag = 0;
    out->time_base = in->time_base;
    out->disposition = in->disposition;
    av_dict_copy(&out->metadata, in->metadata, 0);
    return out->index;
}

AVCodecContext* MediaWriter::AddAudio(int sample_rate) {
    const char* name = webm_ ? "libopus" : "aac";
    const AVCodec* codec = avcodec_find_encoder_by_name(name);
    if (!codec) throw Failure{target_, std::string("the ") + name + " encoder is not available"};
    audio_encoder_.reset(avcodec_alloc_context3(codec));
    AVCodecContext* c = audio_encoder_.get();
    c->sample_rate = sample_rate;
    // libopus takes interleaved floats, the aac encoder planar ones.
    c->sample_fmt = webm_ ? AV_SAMPLE_FMT_FLT : AV_SAMPLE_FMT_FLTP;
    av_channel_layout_default(&c->ch_layout, 1);
    c->bit_rate = 96000;
    // Timestamps count samples: at 48000 Hz, 24000 is half a second.
    c->time_base = AVRational{1, sample_rate};
    if (format_->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    const int r = avcodec_open2(c, codec, nullptr);
    if (r < 0) throw Failure{target_, std::string("cannot open the ") + name + " encoder: " + AvErrorText(r)};
    audio_stream_ = avformat_new_stream(format_, nullptr);
    avcodec_parameters_from_context(audio_stream_->codecpar, c);
    audio_stream_->time_base = c->time_base;
    return c;
}

void MediaWriter::Begin() {
    if (!(format_->oformat->flags & AVFMT_NOFILE)) {
        const int r = avio_open2(&format_->pb, format_->url, AVIO_FLAG_WRITE, &format_->interrupt_callback, nullptr);
        if (r < 0) throw Failure{target_, "cannot write: " + AvErrorText(r)};
    }
    // The muxer may replace the streams' time bases here, which is why packets are rescaled only
    // as they are written.
    const int r = avformat_write_header(format_, nullptr);
    if (r < 0) {
        StopIfInterrupted(target_);
        throw Failure{target_, "cannot write the container header: " + AvErrorText(r)};
    }
}

void MediaWriter::Write(AVPacket* packet) {
    // Takes over the packet's data and leaves the packet blank, so Drain can reuse packet_. The
    // muxer may hold data back to interleave the streams by time.
    const int r = av_interleaved_write_frame(format_, packet);
    if (r < 0) {
        StopIfInterrupted(target_);
        throw Failure{target_, "cannot write: " + AvErrorText(r)};
    }
}

void MediaWriter::Drain(AVCodecContext* encoder, AVStream* stream) {
    for (;;) {
        const int r = avcodec_receive_packet(encoder, packet_.get());
        // EAGAIN means the encoder wants another frame first, EOF that a flush is complete.
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return;
        if (r < 0) throw Failure{target_, "encoding failed: " + AvErrorText(r)};
        // With an encoder at 1/25 and a stream at 1/12800, timestamp 3 becomes 1536.
        av_packet_rescale_ts(packet_.get(), encoder->time_base, stream->time_base);
        packet_->stream_index = stream->index;
        Write(packet_.get());
    }
}

void MediaWriter::WriteVideo(const AVFrame* frame) {
    // A null frame starts the flush, after which the encoder takes no more frames. Drain empties
    // the encoder after each send, so a send is not refused for output still waiting.
    const int r = avcodec_send_frame(video_encoder_.get(), frame);
    if (r < 0) throw Failure{target_, "encoding failed: " + AvErrorText(r)};
    Drain(video_encoder_.get(), video_stream_);
}

void MediaWriter::WriteAudio(const AVFrame* frame) {
    const int r = avcodec_send_frame(audio_encoder_.get(), frame);
    if (r < 0) throw Failure{target_, "audio encoding failed: " + AvErrorText(r)};
    Drain(audio_encoder_.get(), audio_stream_);
}

void MediaWriter::WriteCopy(AVPacket* packet, AVRational in_time_base, int out_index) {
    // The index must be one that AddCopy returned for a kept stream; its -1 would index outside
    // the array.
    AVStream* out = format_->streams[out_index];
    av_packet_rescale_ts(packet, in_time_base, out->time_base);
    packet->stream_index = out_index;
    // The byte position was the packet's place in the input and says nothing about this file.
    packet->pos = -1;
    Write(packet);
}

void MediaWriter::End() {
    // The encoders' delayed packets must reach the muxer before the trailer, which ends the stream
    // data.
    if (video_encoder_) WriteVideo(nullptr);
    if (audio_encoder_) WriteAudio(nullptr);
    const int r = av_write_trailer(format_);
    if (r < 0) throw Failure{target_, "cannot finish the file: " + AvErrorText(r)};
    if (format_->pb && !(format_->oformat->flags & AVFMT_NOFILE)) {
        // Closing writes out the last buffered bytes, so an error such as a full disk may show
        // only now.
        const int closed = avio_closep(&format_->pb);
        if (closed < 0) throw Failure{target_, "cannot write: " + AvErrorText(closed)};
    }
}
