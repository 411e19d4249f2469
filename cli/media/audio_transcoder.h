// An audio stream decoded, cut to the sample at the ends of a TrimRange, and encoded again (-c:a,
// or a trimmed stream whose codec has an encoder): the samples go through libswresample when the
// encoder wants another sample format, rate or channel layout.
#pragma once

#include <functional>
#include <string>

#include "cli/media/ffmpeg.h"
#include "cli/media/trim_range.h"

struct SwrContext;
struct AVAudioFifo;

class AudioTranscoder {
public:
    using PacketSink = std::function<void(AVPacket* packet, AVRational time_base)>;

    // Opens the decoder of `in` and the encoder `encoder_name` (with the container's global
    // header when `global_header`). Throws Failure naming `target`.
    AudioTranscoder(const AVStream* in, const std::string& encoder_name, bool global_header, const TrimRange& trim,
                    const std::string& target);
    ~AudioTranscoder();
    AudioTranscoder(const AudioTranscoder&) = delete;
    AudioTranscoder& operator=(const AudioTranscoder&) = delete;

    const AVCodecContext* encoder() const { return encoder_.get(); }
    // A packet of the input stream; encoded packets go to `sink`.
    void Packet(const AVPacket* packet, const PacketSink& sink);
    // Flushes the decoder, the resampler and the encoder.
    void Finish(const PacketSink& sink);
    // Samples written, at the encoder's rate.
    int64_t samples_written() const { return next_pts_ - first_pts_; }

private:
    void Decoded(AVFrame* frame, const PacketSink& sink);
    void Encode(bool flush, const PacketSink& sink);
    void Send(AVFrame* frame, const PacketSink& sink);

    std::string target_;
    TrimRange trim_;
    AVRational in_time_base_;
    CodecPtr decoder_, encoder_;
    SwrContext* resampler_ = nullptr;
    AVAudioFifo* fifo_ = nullptr;
    FramePtr decoded_ = NewFrame();
    PacketPtr packet_ = NewPacket();
    int64_t next_pts_ = AV_NOPTS_VALUE;  // at the encoder's rate
    int64_t first_pts_ = 0;
    int64_t next_in_sample_ = AV_NOPTS_VALUE;  // the decoder's next sample, from the span's start
};
