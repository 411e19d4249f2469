/*
 * Decides once, in the constructor, what becomes of each input stream besides the masked video,
 * then steers packets by that decision. A stream is dropped, transcoded as audio or subtitles, or
 * copied, and the kept ones are added to the writer in input order. Packet finds the route by the
 * input stream's index and passes the transcoder's output, or the packet itself, to the encoder
 * thread. Finish belongs after the last Packet, when the audio transcoders can still hand over
 * packets.
 */
#include "cli/stream_plan.h"

#include <cstdio>

#include "cli/media/encoder_thread.h"
#include "cli/media/failure.h"
#include "cli/media/media_writer.h"
#include "cli/media/stream_selection.h"

namespace {

// The encoder that cuts a copied audio stream to the sample: the one of its own codec (libopus
// for Opus, whose own encoder is experimental), or empty when there is none.
std::string SameCodecEncoder(AVCodecID id) {
    if (id == AV_CODEC_ID_OPUS && avcodec_find_encoder_by_name("libopus")) return "libopus";
    const AVCodec* codec = avcodec_find_encoder(id);
    // FFmpeg refuses to open an experimental encoder unless told to allow it, so such a codec
    // counts as having none.
    if (!codec || (codec->capabilities & AV_CODEC_CAP_EXPERIMENTAL)) return "";
    return codec->name;
}

// The container's own encoder for a stream it cannot hold as it is, when no encoder was named
// for the stream's kind (ffmpeg converts such a stream instead of refusing it); empty otherwise.
// Says the conversion on stderr.
std::string ConversionFor(const AVStream* s, const std::string& asked, const MediaWriter& writer,
                          const std::string& target) {
    const AVCodecID id = s->codecpar->codec_id;
    // An explicit "copy" also counts as asked, so it rules out a conversion here.
    if (!asked.empty() || id == AV_CODEC_ID_NONE || writer.CanHold(id) ||
        (s->disposition & AV_DISPOSITION_ATTACHED_PIC))
        return "";
    const AVMediaType type = s->codecpar->codec_type;
    const AVCodec* own = writer.OwnEncoder(type);
    if (!own) return "";
    std::fprintf(
        stderr, "orvane: %s: stream %d (%s %s) converted to %s, which the %s container holds (%s copy leaves it out)\n",
        target.c_str(), s->index, avcodec_get_name(id), av_get_media_type_string(type), own->name,
        writer.container_name(), type == AVMEDIA_TYPE_AUDIO ? "-c:a" : "-c:s");
    return own->name;
}

// Refuses an encoder whose codec the container cannot hold: `kind` "audio" or "subtitles",
// `flag` the option that chooses another.
void RefuseWhatTheContainerCannotHold(const std::string& encoder, const char* kind, const char* flag,
                                      const MediaWriter& writer, const std::string& target) {
    // An encoder name that FFmpeg does not know passes this check, since there is no codec to
    // compare with the container.
    const AVCodec* codec = avcodec_find_encoder_by_name(encoder.c_str());
    if (codec && !writer.CanHold(codec->id))
        throw Failure{target,
                      std::string("the ") + writer.container_name() + " container cannot hold " +
                          avcodec_get_name(codec->id) + " " + kind + "; choose another " + flag,
                      2};
}

}  // namespace

// There is one route per input stream, under the same index. The input context is kept as a
// pointer and read again in Packet, so it must outlive the plan.
StreamPlan::StreamPlan(const Options& o, const AVFormatContext* in, int masked_video, MediaWriter& writer,
                       const TrimRange& trim)
    : in_(in), trim_(trim), routes_(in->nb_streams) {
    const OutputChoice& c = o.choice;
    std::vector<bool> kept;
    try {
        kept = SelectStreams(c, in, masked_video);
    } catch (Failure& f) {
        // The failure is caught by reference and rethrown with a bare throw, so the caller sees it
        // under the output's name.
        f.file = o.output;
        throw;
    }
    const std::string target = o.output;
    for (unsigned i = 0; i < in->nb_streams; ++i) {
        // A skipped stream keeps its untouched route, whose negative output number makes Packet
        // ignore it.
        if (static_cast<int>(i) == masked_video || !kept[i]) continue;
        const AVStream* s = in->streams[i];
        const AVMediaType type = s->codecpar->codec_type;
        Route& route = routes_[i];
        if (type == AVMEDIA_TYPE_AUDIO) {
            std::string encoder = c.audio_codec == "copy" ? "" : c.audio_codec;
            // Copied packets can only be cut whole, so a trimmed stream with no codec named is
            // encoded again in its own codec. Naming "copy" prevents this, which is why the option
            // itself is tested and not just the empty encoder.
            if (encoder.empty() && trim.active() && c.audio_codec.empty()) {
                encoder = SameCodecEncoder(s->codecpar->codec_id);
                // If the container cannot hold the codec, encoding to it again is no use; clearing
                // the name lets ConversionFor pick one that fits.
                if (encoder.empty() || !writer.CanHold(s->codecpar->codec_id)) encoder.clear();
            }
            if (encoder.empty()) encoder = ConversionFor(s, c.audio_codec, writer, target);
            if (!encoder.empty()) {
                RefuseWhatTheContainerCannotHold(encoder, "audio", "-c:a", writer, target);
                // The transcoder comes first because AddEncoded describes the output stream from
                // its encoder.
                route.audio = std::make_unique<AudioTranscoder>(s, encoder, writer.global_header(), trim, target);
                route.out = writer.AddEncoded(route.audio->encoder(), s);
                continue;
            }
            if (trim.active() && writer.CanHold(s->codecpar->codec_id))
                std::fprintf(stderr, "orvane: %s: audio stream %u (%s) is cut at whole packets, as copied\n",
                             target.c_str(), i, avcodec_get_name(s->codecpar->codec_id));
        }
        // Audio without an encoder also passes through here, gets an empty name and ends at
        // AddCopy. For subtitles, a conversion is looked for only when no codec was named.
        const std::string subtitle_encoder = type != AVMEDIA_TYPE_SUBTITLE ? ""
                                             : c.subtitle_codec.empty()
                                                 ? ConversionFor(s, c.subtitle_codec, writer, target)
                                             : c.subtitle_codec == "copy" ? ""
                                                                          : c.subtitle_codec;
        if (!subtitle_encoder.empty()) {
            // This refusal stands outside the try below, so it ends the run, though it too has
            // status 2.
            RefuseWhatTheContainerCannotHold(subtitle_encoder, "subtitles", "-c:s", writer, target);
            try {
                route.subtitle =
                    std::make_unique<SubtitleTranscoder>(s, subtitle_encoder, writer.global_header(), trim, target);
            } catch (const Failure& f) {
                // Status 2 from the transcoder costs only this stream: it is reported and left out
                // before any output stream is added. Other failures end the run.
                if (f.status != 2) throw;
                std::fprintf(stderr, "orvane: %s: left out stream %u: %s\n", target.c_str(), i, f.cause.c_str());
                continue;
            }
            route.out = writer.AddEncoded(route.subtitle->encoder(), s);
            continue;
        }
        route.out = writer.AddCopy(s);
    }
}

StreamPlan::~StreamPlan() = default;

void StreamPlan::Packet(AVPacket* packet, EncoderThread& encoder) {
    Route& route = routes_[packet->stream_index];
    if (route.out < 0) return;
    const int out = route.out;
    // Captures locals by reference, so it is good only for the length of this call. Transcoded
    // packets bring their own time base.
    const auto sink = [&](AVPacket* p, AVRational time_base) { encoder.Copy(p, time_base, out); };
    // The transcoders were given the trim range when built, so the trimming further down is for
    // copied packets only.
    if (route.audio) return route.audio->Packet(packet, sink);
    if (route.subtitle) return route.subtitle->Packet(packet, sink);
    const AVRational time_base = in_->streams[packet->stream_index]->time_base;
    if (trim_.active()) {
        const int64_t ts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
        // The packet's start time alone decides: one that starts before the range is dropped
        // whole, even if it reaches into it.
        if (trim_.Locate(ts, time_base) != TrimRange::Place::Inside) return;
        packet->pts = trim_.Shift(packet->pts, time_base);
        packet->dts = trim_.Shift(packet->dts, time_base);
    }
    encoder.Copy(packet, time_base, out);
}

void StreamPlan::Finish(EncoderThread& encoder) {
    for (Route& route : routes_) {
        // Only audio routes are drained; copied and subtitle packets were passed on, or dropped,
        // within Packet.
        if (!route.audio) continue;
        const int out = route.out;
        route.audio->Finish([&](AVPacket* p, AVRational time_base) { encoder.Copy(p, time_base, out); });
    }
}
