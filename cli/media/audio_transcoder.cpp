/*
 * Turns the packets of one audio stream into packets of another encoder. Each packet is decoded,
 * and Decoded cuts the frame to the trim span, converts it with libswresample and queues the
 * samples in a FIFO. Encode takes frames of the encoder's size from that queue, and Send passes
 * the finished packets to the sink. Output timestamps are a running count of samples at the
 * encoder's rate. Finish empties the same chain from front to back, so it has to be the last call.
 */
#include "cli/media/audio_transcoder.h"

#include <algorithm>
#include <limits>

extern "C" {
#include <libavutil/audio_fifo.h>
#include <libswresample/swresample.h>
}

#include "cli/media/failure.h"

namespace {

AVSampleFormat SampleFormatFor(const AVCodec* codec, AVSampleFormat wanted) {
    // A null list means the encoder states no restriction, so the input's own format is kept.
    if (!codec->sample_fmts) return wanted;
    for (const AVSampleFormat* f = codec->sample_fmts; *f != AV_SAMPLE_FMT_NONE; ++f)
        if (*f == wanted) return wanted;
    // The first format of the same kind (planar or packed) and at least the depth, else the first.
    for (const AVSampleFormat* f = codec->sample_fmts; *f != AV_SAMPLE_FMT_NONE; ++f)
        if (av_get_bytes_per_sample(*f) >= av_get_bytes_per_sample(wanted)) return *f;
    // Reached when every listed format has fewer bytes per sample than the input, so the
    // conversion loses depth.
    return codec->sample_fmts[0];
}

// Picks a rate in one pass over the zero-terminated list, in whatever order it comes. For 44100
// and a list of 48000, 32000, 96000, best becomes 48000 and stays there; for 96000 and a list of
// 48000, 44100 it ends at 48000, the highest.
int SampleRateFor(const AVCodec* codec, int wanted) {
    if (!codec->supported_samplerates) return wanted;
    int best = 0;
    for (const int* r = codec->supported_samplerates; *r; ++r) {
        if (*r == wanted) return wanted;
        // The lowest rate above the input's, else the highest.
        if ((*r > wanted && (best < wanted || *r < best)) || (best<wanted&& * r> best)) best = *r;
    }
    return best;
}

// Tries the exact layout first, then one with the same number of channels, which avoids mixing up
// or down, and last the encoder's first layout.
void ChannelLayoutFor(const AVCodec* codec, const AVChannelLayout& wanted, AVChannelLayout* out) {
    if (!codec->ch_layouts) {
        av_channel_layout_copy(out, &wanted);
        return;
    }
    for (const AVChannelLayout* l = codec->ch_layouts; l->nb_channels; ++l)
        if (av_channel_layout_compare(l, &wanted) == 0) {
            av_channel_layout_copy(out, &wanted);
            return;
        }
    for (const AVChannelLayout* l = codec->ch_layouts; l->nb_channels; ++l)
        if (l->nb_channels == wanted.nb_channels) {
            av_channel_layout_copy(out, l);
            return;
        }
    av_channel_layout_copy(out, &codec->ch_layouts[0]);
}

}  // namespace

AudioTranscoder::AudioTranscoder(const AVStream* in, const std::string& encoder_name, bool global_header,
                                 const TrimRange& trim, const std::string& target)
    : target_(target), trim_(trim), in_time_base_(in->time_base) {
    const AVCodec* decoder = avcodec_find_decoder(in->codecpar->codec_id);
    if (!decoder)
        throw Failure{target, std::string("no decoder for audio stream ") + std::to_string(in->index) + " (" +
                                  avcodec_get_name(in->codecpar->codec_id) + ")"};
    decoder_.reset(avcodec_alloc_context3(decoder));
    if (!decoder_ || avcodec_parameters_to_context(decoder_.get(), in->codecpar) < 0)
        throw Failure{target, "out of memory"};
    // The decoder needs the stream's time base to interpret packet timestamps, and it must be set
    // before the codec is opened.
    decoder_->pkt_timebase = in->time_base;
    int r = avcodec_open2(decoder_.get(), decoder, nullptr);
    if (r < 0)
        throw Failure{target,
                      "cannot open the decoder of audio stream " + std::to_string(in->index) + ": " + AvErrorText(r)};

    const AVCodec* codec = avcodec_find_encoder_by_name(encoder_name.c_str());
    if (!codec) throw Failure{target, "the " + encoder_name + " encoder is not available", 2};
    encoder_.reset(avcodec_alloc_context3(codec));
    AVCodecContext* e = encoder_.get();
    e->sample_fmt = SampleFormatFor(codec, decoder_->sample_fmt);
    e->sample_rate = SampleRateFor(codec, decoder_->sample_rate);
    ChannelLayoutFor(codec, decoder_->ch_layout, &e->ch_layout);
    // One tick is one sample, which is why next_pts_ can advance by nb_samples.
    e->time_base = AVRational{1, e->sample_rate};
    // The input's bit rate is carried over when it is known; a lossless encoder has no target rate
    // to meet.
    if (in->codecpar->bit_rate > 0 && !(codec->capabilities & AV_CODEC_CAP_LOSSLESS))
        e->bit_rate = in->codecpar->bit_rate;
    if (global_header) e->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    r = avcodec_open2(e, codec, nullptr);
    if (r < 0)
        throw Failure{target,
                      "cannot open the " + encoder_name + " encoder for audio stream " + std::to_string(in->index) +
                          ": " + AvErrorText(r),
                      2};

    r = swr_alloc_set_opts2(&resampler_, &e->ch_layout, e->sample_fmt, e->sample_rate, &decoder_->ch_layout,
                            decoder_->sample_fmt, decoder_->sample_rate, 0, nullptr);
    if (r < 0 || swr_init(resampler_) < 0) throw Failure{target, "cannot set up the audio conversion"};
    // 4096 samples is only a starting size: av_audio_fifo_write enlarges the queue when it is too
    // short.
    fifo_ = av_audio_fifo_alloc(e->sample_fmt, e->ch_layout.nb_channels, 4096);
    if (!fifo_) throw Failure{target, "out of memory"};
}

AudioTranscoder::~AudioTranscoder() {
    swr_free(&resampler_);
    if (fifo_) av_audio_fifo_free(fifo_);
}

// A null packet starts the draining of the decoder. The loop takes out every frame that is ready,
// so the decoder has room again at the next call.
void AudioTranscoder::Packet(const AVPacket* packet, const PacketSink& sink) {
    int r = avcodec_send_packet(decoder_.get(), packet);
    if (r < 0 && r != AVERROR(EAGAIN) && r != AVERROR_EOF && packet)
        return;  // a damaged audio packet is skipped, as ffmpeg skips it
    for (;;) {
        r = avcodec_receive_frame(decoder_.get(), decoded_.get());
        if (r < 0) break;
        Decoded(decoded_.get(), sink);
        av_frame_unref(decoded_.get());
    }
}

void AudioTranscoder::Decoded(AVFrame* frame, const PacketSink& sink) {
    const int rate = decoder_->sample_rate;
    // The frame's first sample counted from the span's start: from its timestamp, or following on.
    int64_t first = frame->pts != AV_NOPTS_VALUE        ? trim_.SampleOffset(frame->pts, in_time_base_, rate)
                    : next_in_sample_ != AV_NOPTS_VALUE ? next_in_sample_
                                                        : 0;
    // Set before any trimming, so a frame without a timestamp still follows on correctly after one
    // that was dropped.
    next_in_sample_ = first + frame->nb_samples;
    int64_t skip = 0, count = frame->nb_samples;
    if (trim_.active()) {
        // A negative first means the frame starts before the span. With first -300, 1024 samples
        // and an end at 500, skip is 300, before_end is 800 and count is 500.
        skip = std::clamp<int64_t>(-first, 0, frame->nb_samples);
        const int64_t end = trim_.EndSample(rate);
        const int64_t before_end = end == std::numeric_limits<int64_t>::max() ? frame->nb_samples : end - first;
        count = std::clamp<int64_t>(before_end, 0, frame->nb_samples) - skip;
        if (count <= 0) return;
    }
    // Only the first frame with samples to keep sets the output clock, moved to the encoder's
    // rate: sample 22050 at 44100 Hz becomes 24000 at 48000 Hz. From there Encode counts on by the
    // samples it sends.
    if (next_pts_ == AV_NOPTS_VALUE) {
        const int64_t at = std::max<int64_t>(first + skip, trim_.active() ? 0 : first + skip);
        first_pts_ = next_pts_ = std::max<int64_t>(0, av_rescale(at, encoder_->sample_rate, rate));
    }
    const uint8_t* planes[AV_NUM_DATA_POINTERS] = {};
    const bool planar = av_sample_fmt_is_planar(static_cast<AVSampleFormat>(frame->format));
    const int bytes = av_get_bytes_per_sample(static_cast<AVSampleFormat>(frame->format));
    const int channels = frame->ch_layout.nb_channels;
    // Planar data has one plane per channel; packed data has all channels interleaved in one.
    // Skipping 300 samples of 16-bit stereo is 600 bytes in each plane or 1200 in the packed one.
    for (int p = 0; p < (planar ? channels : 1) && p < AV_NUM_DATA_POINTERS; ++p)
        planes[p] = frame->extended_data[p] + skip * bytes * (planar ? 1 : channels);
    // An upper bound that includes samples the resampler still holds from earlier calls, so the
    // output may be longer than count alone suggests.
    const int room = swr_get_out_samples(resampler_, static_cast<int>(count));
    uint8_t** out = nullptr;
    if (av_samples_alloc_array_and_samples(&out, nullptr, encoder_->ch_layout.nb_channels, room, encoder_->sample_fmt,
                                           0) < 0)
        throw Failure{target_, "out of memory"};
    const int made = swr_convert(resampler_, out, room, planes, static_cast<int>(count));
    if (made > 0) av_audio_fifo_write(fifo_, reinterpret_cast<void**>(out), made);
    // The samples are one block starting at out[0] and the pointer array is another, hence two
    // frees. Both come before the error check, so a failed conversion does not leak them.
    av_freep(&out[0]);
    av_freep(&out);
    if (made < 0) throw Failure{target_, "audio conversion failed"};
    Encode(false, sink);
}

void AudioTranscoder::Encode(bool flush, const PacketSink& sink) {
    // Encoders that take frames of any length report a size of 0; they get 1024 samples at a time.
    const int frame_size = encoder_->frame_size > 0 ? encoder_->frame_size : 1024;
    // Without flush, a remainder stays queued for the next call. From 2500 samples at a frame size
    // of 1024, two frames go out and 452 wait; flush sends those as a short last frame.
    while (av_audio_fifo_size(fifo_) >= frame_size || (flush && av_audio_fifo_size(fifo_) > 0)) {
        FramePtr frame = NewFrame();
        frame->nb_samples = std::min(frame_size, av_audio_fifo_size(fifo_));
        frame->format = encoder_->sample_fmt;
        frame->sample_rate = encoder_->sample_rate;
        av_channel_layout_copy(&frame->ch_layout, &encoder_->ch_layout);
        if (av_frame_get_buffer(frame.get(), 0) < 0) throw Failure{target_, "out of memory"};
        av_audio_fifo_read(fifo_, reinterpret_cast<void**>(frame->data), frame->nb_samples);
        frame->pts = next_pts_;
        next_pts_ += frame->nb_samples;
        Send(frame.get(), sink);
    }
}

// A null frame tells the encoder that no more input follows, and the loop then collects the
// packets it held back.
void AudioTranscoder::Send(AVFrame* frame, const PacketSink& sink) {
    int r = avcodec_send_frame(encoder_.get(), frame);
    if (r < 0 && r != AVERROR_EOF) throw Failure{target_, "audio encoding failed: " + AvErrorText(r)};
    for (;;) {
        r = avcodec_receive_packet(encoder_.get(), packet_.get());
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return;
        if (r < 0) throw Failure{target_, "audio encoding failed: " + AvErrorText(r)};
        sink(packet_.get(), encoder_->time_base);
        // The packet is reused for the next one, so the sink must take what it needs before it
        // returns.
        av_packet_unref(packet_.get());
    }
}

// The order matters: the decoder's last frames feed the resampler, its tail feeds the queue, and
// the queue feeds the encoder. If no sample was ever kept, next_pts_ is unset and only the encoder
// is drained.
void AudioTranscoder::Finish(const PacketSink& sink) {
    Packet(nullptr, sink);
    // What the resampler still holds.
    if (next_pts_ != AV_NOPTS_VALUE) {
        const int room = swr_get_out_samples(resampler_, 0);
        if (room > 0) {
            uint8_t** out = nullptr;
            if (av_samples_alloc_array_and_samples(&out, nullptr, encoder_->ch_layout.nb_channels, room,
                                                   encoder_->sample_fmt, 0) < 0)
                throw Failure{target_, "out of memory"};
            const int made = swr_convert(resampler_, out, room, nullptr, 0);
            if (made > 0) av_audio_fifo_write(fifo_, reinterpret_cast<void**>(out), made);
            av_freep(&out[0]);
            av_freep(&out);
        }
        Encode(true, sink);
    }
    Send(nullptr, sink);
}
