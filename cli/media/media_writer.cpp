/*
 * Writes one output file through libavformat, muxing frames it encodes itself together with
 * packets copied from an input. The constructor settles the container, the Add calls and
 * CopyFileInformation describe the streams, tags and chapters, and Begin opens the destination and
 * writes the header, so all declarations have to come before it. After that, frames pass through
 * an encoder and Drain, while copied packets are only rescaled and renumbered; both paths meet in
 * Write, which also keeps the byte count. End flushes the encoders before the trailer and closes
 * the file. Failures carry the target's name, as the bytes may be going to a differently named
 * file or a pipe.
 */
#include "cli/media/media_writer.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "cli/media/codec_choice.h"
#include "cli/media/failure.h"
#include "cli/media/output_file.h"

namespace {

// FFmpeg polls this during blocking I/O, and a nonzero result makes the operation give up with an
// error. Begin and Write therefore look for a pending signal before they word such an error as a
// write failure.
int CheckInterrupt(void*) { return InterruptSignal() != 0; }

// A dot before the last slash belongs to a directory, so "out.d/clip" gives an empty string, while
// "a/Clip.MP4" gives "mp4". A name ending in a dot also gives an empty string.
std::string LowerExtension(const std::string& path) {
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    std::string ext = path.substr(dot + 1);
    // std::tolower is undefined for negative values other than EOF, which a plain char can hold
    // for non-ASCII bytes; hence the cast through unsigned char.
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

// Each entry is copied into a buffer that belongs to the output stream, so the input may be closed
// first. The display matrix has to be left out when the pixels were already turned, or a player
// would turn the picture a second time.
void CopySideData(const AVStream* in, AVStream* out, bool except_display_matrix = false) {
    for (int i = 0; i < in->nb_side_data; ++i) {
        const AVPacketSideData& sd = in->side_data[i];
        if (except_display_matrix && sd.type == AV_PKT_DATA_DISPLAYMATRIX) continue;
        uint8_t* data = av_stream_new_side_data(out, sd.type, sd.size);
        if (!data) throw Failure{"", "out of memory"};
        std::memcpy(data, sd.data, sd.size);
    }
}

}  // namespace

MediaWriter::MediaWriter(const std::string& file, const std::string& target, const std::string& container_name)
    : target_(target) {
    // The guess uses the target and not the file, whose name may be temporary or a pipe. An
    // explicit container name wins, and the extension is then not looked at.
    const AVOutputFormat* container = container_name.empty()
                                          ? av_guess_format(nullptr, target.c_str(), nullptr)
                                          : av_guess_format(container_name.c_str(), nullptr, nullptr);
    if (!container && LowerExtension(target).empty())
        throw Failure{target,
                      "has no extension to choose the container by; name it .mp4, .mkv, .mov or .webm, or give -f", 2};
    if (!container)
        throw Failure{target, "unknown output type '." + LowerExtension(target) + "'; use .mp4, .mkv, .mov or .webm",
                      2};
    // A muxer flagged AVFMT_NOFILE does its own I/O and would bypass the single file that Begin
    // opens.
    if (container->flags & AVFMT_NOFILE || std::strcmp(container->name, "image2") == 0 ||
        std::strcmp(container->name, "apng") == 0)
        throw Failure{target, "names a picture or picture sequence; video goes to .mp4, .mkv, .mov or .webm", 2};
    webm_ = std::string(container->name) == "webm";
    // The file name is stored as the context's url, which Begin opens later; nothing is created on
    // disk here.
    if (avformat_alloc_output_context2(&format_, container, nullptr, file.c_str()) < 0 || !format_)
        throw Failure{target, "cannot set up the output container"};
    format_->interrupt_callback = AVIOInterruptCB{CheckInterrupt, nullptr};
    // FLAC and Opus in MP4 are standard ISO BMFF mappings that this FFmpeg still marks as
    // experimental; copied audio keeps its codec rather than being dropped.
    format_->strict_std_compliance = FF_COMPLIANCE_EXPERIMENTAL;
    // MP4 and MOV into a pipe, which cannot go back to write the index: fragmented, as ffmpeg
    // needs it there.
    if (file.rfind("pipe:", 0) == 0 &&
        (std::strcmp(container->name, "mp4") == 0 || std::strcmp(container->name, "mov") == 0))
        av_dict_set(&muxer_options_, "movflags", "frag_keyframe+empty_moov", 0);
}

// After a successful End, pb is already null because avio_closep clears it. The close here serves
// a writer given up midway, and its result is dropped since a destructor has no good way to report
// it.
MediaWriter::~MediaWriter() {
    av_dict_free(&muxer_options_);
    video_encoder_.reset();
    audio_encoder_.reset();
    if (format_) {
        if (format_->pb && !(format_->oformat->flags & AVFMT_NOFILE)) avio_closep(&format_->pb);
        avformat_free_context(format_);
    }
}

// The encoder is opened before the stream is made, because opening it fills in the extradata that
// the stream's codec parameters need.
void MediaWriter::AddVideo(const VideoFormat& f) {
    const std::string codec_name = !f.codec.empty() ? f.codec : webm_ ? "libvpx-vp9" : "libx264";
    const char* name = codec_name.c_str();
    const AVCodec* codec = avcodec_find_encoder_by_name(name);
    if (!codec) throw Failure{target_, std::string("the ") + name + " encoder is not available"};
    if (avformat_query_codec(format_->oformat, codec->id, FF_COMPLIANCE_NORMAL) == 0)
        throw Failure{target_,
                      std::string("the ") + format_->oformat->name + " container cannot hold " + name + " video"};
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
    // Zero lets the encoder choose its number of threads.
    c->thread_count = 0;
    // This must be set before avcodec_open2. Containers such as MP4 and Matroska keep the codec
    // headers once in the stream's extradata, and the encoder only puts them there when it is told
    // to.
    if (format_->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* options = nullptr;
    // The dictionary is a raw pointer, so it has to be freed on this path as well. Catching by
    // reference lets the bare throw pass on the same failure with the file name filled in.
    try {
        SetQualityOptions(codec_name, f.crf, f.qp, f.preset, c, &options);
    } catch (Failure& failure) {
        av_dict_free(&options);
        failure.file = target_;
        throw;
    }
    const int r = avcodec_open2(c, codec, &options);
    av_dict_free(&options);
    if (r < 0) throw Failure{target_, std::string("cannot open the ") + name + " encoder: " + AvErrorText(r)};

    video_stream_ = avformat_new_stream(format_, nullptr);
    avcodec_parameters_from_context(video_stream_->codecpar, c);
    // This is only a request: avformat_write_header may choose another time base, so Drain reads
    // the stream's value afresh for each packet.
    video_stream_->time_base = c->time_base;
    video_stream_->avg_frame_rate = f.frame_rate;
    video_stream_->sample_aspect_ratio = f.sample_aspect_ratio;
    if (f.source) {
        av_dict_copy(&video_stream_->metadata, f.source->metadata, 0);
        video_stream_->disposition = f.source->disposition;
        CopySideData(f.source, video_stream_, f.turned_upright);
    }
}

// There are three outcomes: an output index, -1 with a message when the stream is left out, and -1
// in silence when its content reaches the output another way, as a Matroska attachment or a
// timecode the muxer writes. A caller must not pass packets on under -1.
int MediaWriter::AddCopy(const AVStream* in) {
    const AVMediaType type = in->codecpar->codec_type;
    const AVCodecID id = in->codecpar->codec_id;
    char tag[AV_FOURCC_MAX_STRING_SIZE] = {};
    av_fourcc_make_string(tag, in->codecpar->codec_tag);
    const char* kind = in->disposition & AV_DISPOSITION_ATTACHED_PIC ? "cover picture" : av_get_media_type_string(type);
    // av_get_media_type_string returns null for a type it does not know, and a null pointer must
    // not reach the %s below.
    if (!kind) kind = "unknown";
    const bool matroska = std::strcmp(format_->oformat->name, "matroska") == 0;
    const bool mov_family =
        std::strcmp(format_->oformat->name, "mov") == 0 || std::strcmp(format_->oformat->name, "mp4") == 0;
    std::string why;
    // A cover in another image codec, or one without data, skips this branch and is judged by the
    // general checks further down.
    if ((in->disposition & AV_DISPOSITION_ATTACHED_PIC) && matroska &&
        (id == AV_CODEC_ID_PNG || id == AV_CODEC_ID_MJPEG) && in->attached_pic.size > 0) {
        // Matroska keeps a cover as an attachment named cover.*, which its readers show as the
        // cover picture again; its packet is not written as a frame.
        AVStream* out = avformat_new_stream(format_, nullptr);
        if (!out) throw Failure{target_, "out of memory"};
        out->codecpar->codec_type = AVMEDIA_TYPE_ATTACHMENT;
        out->codecpar->codec_id = id;
        // The parameters own their extradata and release it with av_free, so it must come from
        // FFmpeg's allocator. The zeroed padding is what FFmpeg requires behind such buffers, and
        // extradata_size leaves it out.
        out->codecpar->extradata = static_cast<uint8_t*>(
            av_mallocz(static_cast<size_t>(in->attached_pic.size) + AV_INPUT_BUFFER_PADDING_SIZE));
        if (!out->codecpar->extradata) throw Failure{target_, "out of memory"};
        std::memcpy(out->codecpar->extradata, in->attached_pic.data, static_cast<size_t>(in->attached_pic.size));
        out->codecpar->extradata_size = in->attached_pic.size;
        av_dict_copy(&out->metadata, in->metadata, 0);
        const bool png = id == AV_CODEC_ID_PNG;
        // Set after the tags are copied, so that these replace any filename or mimetype the source
        // carried.
        av_dict_set(&out->metadata, "filename", png ? "cover.png" : "cover.jpg", 0);
        av_dict_set(&out->metadata, "mimetype", png ? "image/png" : "image/jpeg", 0);
        // The attachment stream exists and takes up an index, yet none is returned, because its
        // bytes already travel in the extradata.
        return -1;
    }
    // Attachments are tested first because one of unknown type may have no codec id, and the later
    // branches would then turn it away even from Matroska.
    if (type == AVMEDIA_TYPE_ATTACHMENT) {
        if (!matroska) why = std::string("the ") + format_->oformat->name + " container holds no attachments";
    } else if (id == AV_CODEC_ID_NONE && in->codecpar->codec_tag == MKTAG('t', 'm', 'c', 'd')) {
        // QuickTime timecode: the mov and mp4 muxers write it anew from the video stream's
        // timecode tag, which is kept.
        if (mov_family) return -1;
        why = std::string("the ") + format_->oformat->name +
              " container has no timecode tracks (the timecode tag is kept)";
    } else if (id == AV_CODEC_ID_NONE) {
        why = "its data has no codec FFmpeg can copy";
    } else if ((in->disposition & AV_DISPOSITION_ATTACHED_PIC) && std::strcmp(format_->oformat->name, "mov") == 0) {
        why = "the mov container holds no cover pictures";
    } else if (avformat_query_codec(format_->oformat, id, FF_COMPLIANCE_NORMAL) == 0) {
        why = std::string("the ") + format_->oformat->name + " container cannot hold " + avcodec_get_name(id);
    }
    // From here on a non-empty reason means the stream is left out; an empty one means that it can
    // be copied.
    if (!why.empty()) {
        // For audio that MP4 cannot hold, the line ends with "; .mkv can hold it, or -c:a aac
        // converts it". For Matroska only the conversion part can appear. Streams without a codec
        // id get no conversion hint, as there is nothing to decode them with.
        std::string remedy = matroska ? "" : "; .mkv can hold it";
        // Audio and subtitles can be converted into the container's own codec instead.
        const bool attached = in->disposition & AV_DISPOSITION_ATTACHED_PIC;
        const AVCodec* converter =
            type == AVMEDIA_TYPE_AUDIO || type == AVMEDIA_TYPE_SUBTITLE ? OwnEncoder(type) : nullptr;
        if (converter && !attached && id != AV_CODEC_ID_NONE)
            remedy += std::string(remedy.empty() ? "; " : ", or ") + (type == AVMEDIA_TYPE_AUDIO ? "-c:a " : "-c:s ") +
                      converter->name + " converts it";
        std::fprintf(stderr, "orvane: %s: left out stream %d (%s %s): %s%s\n", target_.c_str(), in->index,
                     id == AV_CODEC_ID_NONE ? tag : avcodec_get_name(id), kind, why.c_str(), remedy.c_str());
        return -1;
    }
    AVStream* out = avformat_new_stream(format_, nullptr);
    if (!out || avcodec_parameters_copy(out->codecpar, in->codecpar) < 0) throw Failure{target_, "out of memory"};
    // Codec tags differ between containers, and a muxer may refuse a foreign one; zero lets it
    // pick its own.
    out->codecpar->codec_tag = 0;
    out->time_base = in->time_base;
    out->disposition = in->disposition;
    out->avg_frame_rate = in->avg_frame_rate;
    out->r_frame_rate = in->r_frame_rate;
    out->sample_aspect_ratio = in->sample_aspect_ratio;
    av_dict_copy(&out->metadata, in->metadata, 0);
    CopySideData(in, out);
    return out->index;
}

// The encoder must already be open, or its extradata is missing from the parameters. Drain serves
// only the writer's own two encoders, so packets of this one come in through WriteCopy with the
// encoder's time base.
int MediaWriter::AddEncoded(const AVCodecContext* encoder, const AVStream* source) {
    AVStream* out = avformat_new_stream(format_, nullptr);
    if (!out || avcodec_parameters_from_context(out->codecpar, encoder) < 0) throw Failure{target_, "out of memory"};
    out->time_base = encoder->time_base;
    out->disposition = source->disposition;
    av_dict_copy(&out->metadata, source->metadata, 0);
    return out->index;
}

const AVCodec* MediaWriter::OwnEncoder(AVMediaType type) const {
    AVCodecID own = type == AVMEDIA_TYPE_AUDIO      ? format_->oformat->audio_codec
                    : type == AVMEDIA_TYPE_SUBTITLE ? format_->oformat->subtitle_codec
                                                    : AV_CODEC_ID_NONE;
    const bool mov_family =
        std::strcmp(format_->oformat->name, "mov") == 0 || std::strcmp(format_->oformat->name, "mp4") == 0;
    // The muxer may name no default subtitle codec although the MOV family can carry mov_text, so
    // it is supplied here.
    if (type == AVMEDIA_TYPE_SUBTITLE && own == AV_CODEC_ID_NONE && mov_family) own = AV_CODEC_ID_MOV_TEXT;
    if (own == AV_CODEC_ID_NONE) return nullptr;
    // FFmpeg's own Opus encoder is experimental; libopus is the one to use.
    if (own == AV_CODEC_ID_OPUS) return avcodec_find_encoder_by_name("libopus");
    // The encoder named like its codec is preferred, such as "aac" for AAC. Where no encoder has
    // the codec's name, as with MP3, the first one registered for the id is taken.
    if (const AVCodec* named = avcodec_find_encoder_by_name(avcodec_get_name(own))) return named;
    return avcodec_find_encoder(own);
}

bool MediaWriter::CanHold(AVCodecID codec) const {
    return avformat_query_codec(format_->oformat, codec, FF_COMPLIANCE_NORMAL) != 0;
}

// These are the short names of FFmpeg's muxers built on the MOV code. The comparison is with the
// whole name, so another muxer counts as not keeping the matrix.
bool MediaWriter::keeps_display_matrix() const {
    const std::string name = format_->oformat->name;
    return name == "mov" || name == "mp4" || name == "ipod" || name == "3gp" || name == "3g2" || name == "ismv" ||
           name == "psp" || name == "f4v";
}

// Call this before Begin, so that muxers that store tags and chapters with the header see them.
void MediaWriter::CopyFileInformation(const AVFormatContext* in) {
    av_dict_copy(&format_->metadata, in->metadata, 0);
    for (unsigned i = 0; i < in->nb_chapters; ++i) {
        const AVChapter* from = in->chapters[i];
        // avformat_free_context releases the chapters along with the context, so each has to come
        // from FFmpeg's allocator.
        auto* chapter = static_cast<AVChapter*>(av_mallocz(sizeof(AVChapter)));
        if (!chapter) throw Failure{target_, "out of memory"};
        chapter->id = from->id;
        chapter->time_base = from->time_base;
        chapter->start = from->start;
        chapter->end = from->end;
        av_dict_copy(&chapter->metadata, from->metadata, 0);
        av_dynarray_add(&format_->chapters, reinterpret_cast<int*>(&format_->nb_chapters), chapter);
        // av_dynarray_add returns nothing; when it cannot grow the array it frees it and sets the
        // pointer to null, which is what this test detects.
        if (!format_->chapters) throw Failure{target_, "out of memory"};
    }
}

// The returned encoder stays owned by the writer. Frames for WriteAudio must match it: mono, at
// the given rate, in interleaved float for Opus or planar float for AAC.
AVCodecContext* MediaWriter::AddAudio(int sample_rate) {
    const char* name = webm_ ? "libopus" : "aac";
    const AVCodec* codec = avcodec_find_encoder_by_name(name);
    if (!codec) throw Failure{target_, std::string("the ") + name + " encoder is not available"};
    audio_encoder_.reset(avcodec_alloc_context3(codec));
    AVCodecContext* c = audio_encoder_.get();
    c->sample_rate = sample_rate;
    c->sample_fmt = webm_ ? AV_SAMPLE_FMT_FLT : AV_SAMPLE_FMT_FLTP;
    av_channel_layout_default(&c->ch_layout, 1);
    c->bit_rate = 96000;
    // Timestamps count samples, so a frame of 1024 samples moves the next pts on by 1024.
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
    // Options the muxer recognises are taken out of the dictionary; the rest stays in
    // muxer_options_ until the destructor frees it.
    const int r = avformat_write_header(format_, &muxer_options_);
    if (r < 0) {
        StopIfInterrupted(target_);
        throw Failure{target_, "cannot write the container header: " + AvErrorText(r)};
    }
}

// av_interleaved_write_frame takes over the packet's data and leaves the packet blank, so callers
// must read what they need beforehand. It may also hold packets back to interleave the streams, so
// the byte count can lag behind what was handed in.
void MediaWriter::Write(AVPacket* packet) {
    const int r = av_interleaved_write_frame(format_, packet);
    if (r < 0) {
        StopIfInterrupted(target_);
        throw Failure{target_, "cannot write: " + AvErrorText(r)};
    }
    if (format_->pb) stats_.bytes = avio_tell(format_->pb);
}

// One frame sent may yield no packet or several. EAGAIN means that the encoder wants more input,
// and EOF that a flush is complete; both end the loop normally.
void MediaWriter::Drain(AVCodecContext* encoder, AVStream* stream) {
    for (;;) {
        const int r = avcodec_receive_packet(encoder, packet_.get());
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return;
        if (r < 0) throw Failure{target_, "encoding failed: " + AvErrorText(r)};
        // With time bases of 1/25 and 1/12800, for example, pts 3 becomes 1536. The duration is
        // rescaled along with it.
        av_packet_rescale_ts(packet_.get(), encoder->time_base, stream->time_base);
        packet_->stream_index = stream->index;
        // An encoder that leaves the duration out shows each frame for one frame's time.
        const int64_t shown = packet_->duration > 0 || encoder->framerate.num <= 0
                                  ? packet_->duration
                                  : av_rescale_q(1, av_inv_q(encoder->framerate), stream->time_base);
        // Taken before Write, which leaves the packet blank.
        const int64_t pts = packet_->pts, end = packet_->pts + shown;
        Write(packet_.get());
        if (stream == video_stream_ && pts != AV_NOPTS_VALUE) {
            if (first_video_pts_ == AV_NOPTS_VALUE) first_video_pts_ = pts;
            // With a time base of 1/12800, a first pts of 1024 and a packet at 2048 lasting 512,
            // the end is 2560 and the result 120000 microseconds. Packets arrive in decoding
            // order, where B-frames can step back in time, so the maximum is kept.
            const int64_t us = av_rescale_q(end - first_video_pts_, stream->time_base, AV_TIME_BASE_Q);
            stats_.video_end_us = std::max<int64_t>(stats_.video_end_us, us);
        }
        if (stream == video_stream_) ++stats_.video_frames;
    }
}

// A null frame starts the flush, after which the encoder takes no more frames. Frame timestamps
// are in the encoder's time base. Draining after every send keeps the encoder from refusing the
// next frame because output is waiting.
void MediaWriter::WriteVideo(const AVFrame* frame) {
    const int r = avcodec_send_frame(video_encoder_.get(), frame);
    if (r < 0) throw Failure{target_, "encoding failed: " + AvErrorText(r)};
    Drain(video_encoder_.get(), video_stream_);
}

void MediaWriter::WriteAudio(const AVFrame* frame) {
    const int r = avcodec_send_frame(audio_encoder_.get(), frame);
    if (r < 0) throw Failure{target_, "audio encoding failed: " + AvErrorText(r)};
    Drain(audio_encoder_.get(), audio_stream_);
}

// The index is used unchecked, so it must be one that AddCopy or AddEncoded returned, not -1. The
// packet's data is consumed by the call.
void MediaWriter::WriteCopy(AVPacket* packet, AVRational in_time_base, int out_index) {
    AVStream* out = format_->streams[out_index];
    av_packet_rescale_ts(packet, in_time_base, out->time_base);
    packet->stream_index = out_index;
    // The byte position refers to the input file and means nothing in the output.
    packet->pos = -1;
    Write(packet);
}

void MediaWriter::End() {
    // The encoders' last packets must be written before the trailer, which completes the file and
    // its index.
    if (video_encoder_) WriteVideo(nullptr);
    if (audio_encoder_) WriteAudio(nullptr);
    const int r = av_write_trailer(format_);
    if (r < 0) throw Failure{target_, "cannot finish the file: " + AvErrorText(r)};
    if (format_->pb) {
        // The trailer may have gone back to patch the header: the size is the file's, where it
        // has one (not on a pipe).
        avio_flush(format_->pb);
        const int64_t size = avio_size(format_->pb);
        stats_.bytes = size > 0 ? size : avio_tell(format_->pb);
    }
    if (format_->pb && !(format_->oformat->flags & AVFMT_NOFILE)) {
        // Closing writes out what is still buffered, so an error such as a full disk may show only
        // here. It is therefore reported, not left to the destructor.
        const int closed = avio_closep(&format_->pb);
        if (closed < 0) throw Failure{target_, "cannot write: " + AvErrorText(closed)};
    }
}
