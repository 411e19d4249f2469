/*
 * Converts one subtitle stream packet by packet. The constructor opens the decoder first, because
 * the encoder needs the header it produces. Each packet is then decoded, its display times
 * normalised, tested against the kept span, encoded, and passed to the sink with its time shifted.
 * A packet that fails to decode or starts outside the span yields nothing, whereas an encoding
 * error throws.
 */
#include "cli/media/subtitle_transcoder.h"

#include <cstring>
#include <vector>

#include "cli/media/failure.h"

SubtitleTranscoder::SubtitleTranscoder(const AVStream* in, const std::string& encoder_name, bool global_header,
                                       const TrimRange& trim, const std::string& target)
    : target_(target), trim_(trim) {
    const std::string stream = "subtitle stream " + std::to_string(in->index);
    const AVCodecDescriptor* from = avcodec_descriptor_get(in->codecpar->codec_id);
    const AVCodec* decoder = avcodec_find_decoder(in->codecpar->codec_id);
    if (!decoder || !from) throw Failure{target, "no decoder for " + stream};
    const AVCodec* codec = avcodec_find_encoder_by_name(encoder_name.c_str());
    if (!codec) throw Failure{target, "the " + encoder_name + " encoder is not available", 2};
    const AVCodecDescriptor* to = avcodec_descriptor_get(codec->id);
    // Pictures cannot become text without recognising the characters, so this pairing is refused
    // before either codec is opened.
    if ((from->props & AV_CODEC_PROP_BITMAP_SUB) && to && (to->props & AV_CODEC_PROP_TEXT_SUB))
        throw Failure{target, stream + " (" + from->name + ") is pictures; " + encoder_name + " takes text", 2};
    decoder_.reset(avcodec_alloc_context3(decoder));
    if (!decoder_ || avcodec_parameters_to_context(decoder_.get(), in->codecpar) < 0)
        throw Failure{target, "out of memory"};
    // The unit of the packets' timestamps, also used below when the decoder gives no time of its
    // own.
    decoder_->pkt_timebase = in->time_base;
    int r = avcodec_open2(decoder_.get(), decoder, nullptr);
    if (r < 0) throw Failure{target, "cannot open the decoder of " + stream + ": " + AvErrorText(r)};
    encoder_.reset(avcodec_alloc_context3(codec));
    AVCodecContext* e = encoder_.get();
    // Milliseconds, the unit of AVSubtitle's display times, so a display time can serve as a
    // packet duration unchanged.
    e->time_base = AVRational{1, 1000};
    if (decoder_->subtitle_header && decoder_->subtitle_header_size > 0) {
        // The encoder context frees its header with av_free, so it gets its own copy from FFmpeg's
        // allocator. The extra byte is a terminating zero not counted in the size. This must
        // precede the open, where text encoders parse the header for styles.
        e->subtitle_header = static_cast<uint8_t*>(av_mallocz(decoder_->subtitle_header_size + 1));
        if (!e->subtitle_header) throw Failure{target, "out of memory"};
        std::memcpy(e->subtitle_header, decoder_->subtitle_header, decoder_->subtitle_header_size);
        e->subtitle_header_size = decoder_->subtitle_header_size;
    }
    if (global_header) e->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    r = avcodec_open2(e, codec, nullptr);
    if (r < 0)
        throw Failure{target, "cannot open the " + encoder_name + " encoder for " + stream + ": " + AvErrorText(r), 2};
}

void SubtitleTranscoder::Packet(const AVPacket* packet, const PacketSink& sink) {
    AVSubtitle sub{};
    int got = 0;
    if (avcodec_decode_subtitle2(decoder_.get(), &sub, &got, const_cast<AVPacket*>(packet)) < 0 || !got) return;
    // AVSubtitle counts its pts in microseconds, hence the rescaling from the packet's unit.
    if (sub.pts == AV_NOPTS_VALUE && packet->pts != AV_NOPTS_VALUE)
        sub.pts = av_rescale_q(packet->pts, decoder_->pkt_timebase, AV_TIME_BASE_Q);
    // As ffmpeg encodes one: the display starts at the packet's time.
    sub.pts += av_rescale_q(sub.start_display_time, AVRational{1, 1000}, AV_TIME_BASE_Q);
    // The end is made relative before the start is cleared: a pts of 10 s with display from 500 to
    // 2500 ms becomes 10.5 s with display from 0 to 2000 ms.
    sub.end_display_time -= sub.start_display_time;
    sub.start_display_time = 0;
    // Only the start counts: a subtitle that begins before the span is dropped even if it would
    // still be showing, and one that begins inside keeps its full duration past the end.
    if (trim_.Locate(sub.pts, AV_TIME_BASE_Q) != TrimRange::Place::Inside) {
        avsubtitle_free(&sub);
        return;
    }
    std::vector<uint8_t> buffer(1 << 20);
    const int size = avcodec_encode_subtitle(encoder_.get(), buffer.data(), static_cast<int>(buffer.size()), &sub);
    // The time and duration are read out here because avsubtitle_free clears the structure;
    // freeing before the size check also covers the throw.
    const int64_t pts = trim_.Shift(sub.pts, AV_TIME_BASE_Q);
    const uint32_t shown = sub.end_display_time;
    avsubtitle_free(&sub);
    if (size < 0) throw Failure{target_, "subtitle encoding failed: " + AvErrorText(size)};
    if (size == 0) return;
    if (av_new_packet(packet_.get(), size) < 0) throw Failure{target_, "out of memory"};
    std::memcpy(packet_->data, buffer.data(), size);
    // Subtitles are not reordered, so both timestamps are equal.
    packet_->pts = packet_->dts = av_rescale_q(pts, AV_TIME_BASE_Q, encoder_->time_base);
    packet_->duration = shown;
    sink(packet_.get(), encoder_->time_base);
    // The packet is reused for the next subtitle, so its data is released once the sink returns; a
    // sink that needs it longer must take its own reference.
    av_packet_unref(packet_.get());
}
