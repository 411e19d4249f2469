// Writing the output file: the masked video encoded (H.264, or VP9 for .webm), other streams
// copied packet for packet, the container chosen from the target's extension.
#pragma once

#include <string>
#include <vector>

#include "cli/ffmpeg.h"
#include "cli/frame_converter.h"

struct VideoFormat {
    int width = 0;
    int height = 0;
    AVPixelFormat pixel_format = AV_PIX_FMT_YUV420P;
    AVRational time_base{1, 25};
    AVRational frame_rate{25, 1};
    AVRational sample_aspect_ratio{0, 1};
    ColourTags colour;
    int crf = 18;
    std::string preset = "medium";
};

class MediaWriter {
public:
    // `file` is where the bytes go (the temporary file); `target` names the output in messages
    // and chooses the container by its extension. Throws Failure.
    MediaWriter(const std::string& file, const std::string& target);
    ~MediaWriter();
    MediaWriter(const MediaWriter&) = delete;
    MediaWriter& operator=(const MediaWriter&) = delete;

    // Declare streams, then Begin(). The video stream is always the first.
    void AddVideo(const VideoFormat& format);
    // A stream copied from the input; returns its output index, -1 for streams left out (data,
    // attachments, further video). Throws Failure when the container cannot hold it.
    int AddCopy(const AVStream* in);
    // An encoded audio stream (for the sample clip); returns the opened encoder.
    AVCodecContext* AddAudio(int sample_rate);
    void Begin();

    void WriteVideo(const AVFrame* frame);
    void WriteAudio(const AVFrame* frame);
    // A packet of a copied stream, with timestamps in `in_time_base`.
    void WriteCopy(AVPacket* packet, AVRational in_time_base, int out_index);
    // Flushes the encoders and writes the trailer.
    void End();

private:
    void Drain(AVCodecContext* encoder, AVStream* stream);
    void Write(AVPacket* packet);

    std::string target_;
    AVFormatContext* format_ = nullptr;
    CodecPtr video_encoder_;
    CodecPtr audio_encoder_;
    AVStream* video_stream_ = nullptr;
    AVStream* audio_stream_ = nullptr;
    PacketPtr packet_ = NewPacket();
    bool webm_ = false;
};
