// Writing the output file: the masked video encoded (H.264, or VP9 for .webm), other streams
// copied packet for packet, the container chosen from the target's extension.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/media/ffmpeg.h"
#include "cli/media/frame_converter.h"
#include "cli/media/write_stats.h"

struct VideoFormat {
    int width = 0;
    int height = 0;
    AVPixelFormat pixel_format = AV_PIX_FMT_YUV420P;
    AVRational time_base{1, 25};
    AVRational frame_rate{25, 1};
    AVRational sample_aspect_ratio{0, 1};
    ColourTags colour;
    // Empty for the container's default (libx264, or libvpx-vp9 for .webm).
    std::string codec;
    // 0 asks for lossless coding (x264's qp 0, VP9's lossless mode).
    int crf = 18;
    // A constant quantiser instead of the crf (-qp).
    std::optional<int> qp;
    std::string preset = "medium";
    // The input stream whose tags, disposition and side data (display matrix, mastering display,
    // content light level) the output's video stream keeps; may be null.
    const AVStream* source = nullptr;
    // The picture was turned upright: the source's display matrix is not kept.
    bool turned_upright = false;
};

class MediaWriter {
public:
    // `file` is where the bytes go (the temporary file, or pipe:1); `target` names the output in
    // messages and chooses the container by its extension unless `container` (-f) names it.
    // Throws Failure.
    MediaWriter(const std::string& file, const std::string& target, const std::string& container = "");
    ~MediaWriter();
    MediaWriter(const MediaWriter&) = delete;
    MediaWriter& operator=(const MediaWriter&) = delete;

    // Declare streams, then Begin(). The video stream is always the first.
    void AddVideo(const VideoFormat& format);
    // A stream copied from the input, with its tags, disposition and side data; returns its
    // output index, or -1 when the container cannot hold it (saying which and why on stderr).
    int AddCopy(const AVStream* in);
    // A stream coded by `encoder` (opened, with the container's global header flag when
    // global_header() asks for it), with the tags and disposition of `source`; returns its index.
    int AddEncoded(const AVCodecContext* encoder, const AVStream* source);
    bool global_header() const { return format_->oformat->flags & AVFMT_GLOBALHEADER; }
    // Whether the container can hold the codec: avformat_query_codec's "no"; its "don't know"
    // (muxers without a codec list, such as MPEG-TS) counts as yes, as ffmpeg takes it.
    bool CanHold(AVCodecID codec) const;
    // The encoder of the container's own audio or subtitle codec (what ffmpeg converts to when no
    // encoder is named), or null.
    const AVCodec* OwnEncoder(AVMediaType type) const;
    // The input's container tags and chapters.
    void CopyFileInformation(const AVFormatContext* in);
    bool webm() const { return webm_; }
    // Whether the container records a display matrix (MOV and MP4 do; Matroska here does not).
    bool keeps_display_matrix() const;
    const char* container_name() const { return format_->oformat->name; }
    // An encoded audio stream (for the sample clip); returns the opened encoder.
    AVCodecContext* AddAudio(int sample_rate);
    void Begin();

    void WriteVideo(const AVFrame* frame);
    void WriteAudio(const AVFrame* frame);
    // A packet of a copied stream, with timestamps in `in_time_base`.
    void WriteCopy(AVPacket* packet, AVRational in_time_base, int out_index);
    // Flushes the encoders and writes the trailer.
    void End();
    // Safe to read from any thread while another writes.
    const WriteStats& stats() const { return stats_; }

private:
    void Drain(AVCodecContext* encoder, AVStream* stream);
    void Write(AVPacket* packet);

    std::string target_;
    AVFormatContext* format_ = nullptr;
    AVDictionary* muxer_options_ = nullptr;
    CodecPtr video_encoder_;
    CodecPtr audio_encoder_;
    AVStream* video_stream_ = nullptr;
    AVStream* audio_stream_ = nullptr;
    PacketPtr packet_ = NewPacket();
    bool webm_ = false;
    WriteStats stats_;
    int64_t first_video_pts_ = AV_NOPTS_VALUE;
};
