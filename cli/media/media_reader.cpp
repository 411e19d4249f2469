/*
 * Opens a video or image with libavformat, decodes its best video stream and hands out the frames
 * one by one, passing packets of other streams to the caller's sink. The constructor makes its
 * checks and throws Failure before a frame can be asked for. NextFrame drives both demuxer and
 * decoder; PeekFirstFrame runs it early and stores the frame and the packets met on the way, which
 * the following NextFrame delivers first. The frame count and last timestamp kept along the way
 * feed the made-up timestamps, the error texts and the check for an early end.
 */
#include "cli/media/media_reader.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "cli/media/failure.h"
#include "cli/media/output_file.h"
#include "cli/system/files.h"

namespace {

// FFmpeg polls this during blocking reads; a nonzero result makes it give up, so a signal can end
// a stalled read.
int CheckInterrupt(void*) { return InterruptSignal() != 0; }

bool EndsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

// Looks for a percent sign, optional digits, then d: img%03d.png matches, 100%.png does not. After
// a miss the search goes on from the next percent sign.
bool IsSequencePattern(const std::string& path) {
    for (size_t at = path.find('%'); at != std::string::npos; at = path.find('%', at + 1)) {
        size_t i = at + 1;
        while (i < path.size() && std::isdigit(static_cast<unsigned char>(path[i]))) ++i;
        if (i < path.size() && path[i] == 'd') return true;
    }
    return false;
}

MediaReader::MediaReader(const std::string& path, bool conceal_errors) : path_(path), conceal_errors_(conceal_errors) {
    FileFacts st;
    const bool exists = LookUpFile(path, &st);
    // A file that exists under the literal name wins over reading the name as a pattern.
    const bool sequence = !exists && IsSequencePattern(path);
    if (!exists && path != "-" && !sequence) throw Failure{path, std::strerror(errno)};
    if (exists && st.folder) throw Failure{path, "is a folder, not a file"};
    if (exists && !CanRead(path)) throw Failure{path, std::strerror(errno)};

    AVFormatContext* opened = avformat_alloc_context();
    opened->interrupt_callback = AVIOInterruptCB{CheckInterrupt, nullptr};
    // "-" is standard input; a name with %d (img%03d.png) a numbered picture sequence.
    const std::string url = path == "-" ? "pipe:0" : path;
    int r = avformat_open_input(&opened, url.c_str(), nullptr, nullptr);
    // avformat_open_input frees the context itself when it fails.
    if (r < 0) throw Failure{path, "not a readable video or image: " + AvErrorText(r)};
    // Owned from here on, so the throws below also close the input.
    format_.reset(opened);
    r = avformat_find_stream_info(format_.get(), nullptr);
    if (r < 0) throw Failure{path, "cannot read the stream information: " + AvErrorText(r)};

    const AVCodec* codec = nullptr;
    video_index_ = av_find_best_stream(format_.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (video_index_ == AVERROR_STREAM_NOT_FOUND) throw Failure{path, "has no video stream"};
    // A stream that has no decoder gives a different negative code, so this test must come after
    // the one for no stream.
    if (video_index_ < 0 || !codec) throw Failure{path, "no decoder for its video stream"};
    const AVStream* stream = format_->streams[video_index_];
    if (stream->disposition & AV_DISPOSITION_ATTACHED_PIC)
        throw Failure{path, "has no video, only a cover picture (an audio file?)"};
    if (stream->codecpar->width <= 0 || stream->codecpar->height <= 0)
        throw Failure{path, "its video stream has no frame size"};
    if (stream->codecpar->width > 32767 || stream->codecpar->height > 32767)
        throw Failure{path, "frames wider or taller than 32767 pixels are not supported"};

    decoder_.reset(avcodec_alloc_context3(codec));
    avcodec_parameters_to_context(decoder_.get(), stream->codecpar);
    decoder_->pkt_timebase = stream->time_base;
    // Zero lets libavcodec choose the number of threads.
    decoder_->thread_count = 0;
    // Damaged data stops the run instead of being papered over, unless concealing was asked for.
    if (!conceal_errors_) decoder_->err_recognition |= AV_EF_EXPLODE;
    r = avcodec_open2(decoder_.get(), codec, nullptr);
    if (r < 0) throw Failure{path, "cannot open the video decoder: " + AvErrorText(r)};

    const std::string name = format_->iformat->name;
    // A single picture is opened by image2 or by a demuxer named like png_pipe. A numbered
    // sequence and standard input do not count as still images.
    still_image_ = (name == "image2" && !sequence) || (EndsWith(name, "_pipe") && path != "-");
}

MediaReader::~MediaReader() {
    decoder_.reset();  // the decoder goes before the input it reads from
    format_.reset();
}

const int32_t* MediaReader::display_matrix() const {
    size_t size = 0;
    const uint8_t* data = av_stream_get_side_data(video_stream(), AV_PKT_DATA_DISPLAYMATRIX, &size);
    // The matrix is nine 32-bit integers, 36 bytes; shorter side data counts as none. The pointer
    // refers to the stream's own memory, so it must not be freed or outlive the reader.
    return data && size >= 9 * sizeof(int32_t) ? reinterpret_cast<const int32_t*>(data) : nullptr;
}

// Prefers the count stored in the file, otherwise multiplies duration by rate: 10 seconds at
// 30000/1001 give 299.7, rounded to 300. The stream's duration goes before the container's, which
// is in AV_TIME_BASE units. With no rate or duration the result is 0 for unknown, or 1 for a still
// image.
int64_t MediaReader::expected_frames() const {
    const AVStream* s = video_stream();
    if (s->nb_frames > 0) return s->nb_frames;
    const AVRational rate = s->avg_frame_rate.num > 0 ? s->avg_frame_rate : s->r_frame_rate;
    if (rate.num <= 0 || rate.den <= 0) return still_image_ ? 1 : 0;
    double seconds = 0;
    if (s->duration != AV_NOPTS_VALUE && s->duration > 0)
        seconds = static_cast<double>(s->duration) * av_q2d(s->time_base);
    else if (format_->duration != AV_NOPTS_VALUE && format_->duration > 0)
        seconds = static_cast<double>(format_->duration) / AV_TIME_BASE;
    if (seconds <= 0) return still_image_ ? 1 : 0;
    return static_cast<int64_t>(std::llround(seconds * av_q2d(rate)));
}

// Decodes the first frame without using it up; repeated calls return the same one. The reader
// keeps ownership, and the frame is given away by the next NextFrame. Null once NextFrame has
// delivered a frame, or when there is none to decode.
const AVFrame* MediaReader::PeekFirstFrame() {
    if (peeked_) return peeked_.get();
    if (frames_read_ > 0) return nullptr;
    FramePtr frame = NewFrame();
    const bool got = NextFrame(frame.get(), [this](AVPacket* packet) {
        PacketPtr held = NewPacket();
        // NextFrame drops its packet as soon as the sink returns, so the held one needs its own
        // reference.
        if (!held || av_packet_ref(held.get(), packet) < 0) throw Failure{path_, "out of memory"};
        held_.push_back(std::move(held));
    });
    if (!got) return nullptr;
    // The count covers frames given to the caller; NextFrame adds this one back when it delivers
    // it.
    --frames_read_;
    peeked_ = std::move(frame);
    return peeked_.get();
}

bool MediaReader::NextFrame(AVFrame* frame, const PacketSink& sink) {
    // Packets read during a peek go out before the peeked frame, in reading order; without a sink
    // they are dropped.
    while (!held_.empty()) {
        if (sink) sink(held_.front().get());
        held_.pop_front();
    }
    if (peeked_) {
        av_frame_move_ref(frame, peeked_.get());
        peeked_.reset();
        ++frames_read_;
        return true;
    }
    for (;;) {
        StopIfInterrupted(path_);
        if (finished_) return false;
        // The decoder is emptied before it is fed, since one packet may yield several frames.
        // EAGAIN means it needs another packet.
        int r = avcodec_receive_frame(decoder_.get(), frame);
        if (r == 0) {
            // A damaged frame can still be returned as a success, marked only by these flags.
            if ((frame->flags & AV_FRAME_FLAG_CORRUPT) || frame->decode_error_flags) {
                if (!conceal_errors_)
                    throw Failure{path_, "video frame " + std::to_string(frames_read_) +
                                             " is damaged and cannot be decoded (--ignore-errors conceals it)"};
                ++frames_concealed_;
            }
            GiveTimestamp(frame);
            ++frames_read_;
            return true;
        }
        if (r == AVERROR_EOF) {
            finished_ = true;
            return false;
        }
        if (r != AVERROR(EAGAIN)) {
            if (!conceal_errors_) throw Failure{path_, DecodeFailure(r)};
            ++frames_concealed_;
            continue;
        }

        r = av_read_frame(format_.get(), packet_.get());
        if (r == AVERROR_EOF) {
            // A null packet starts draining: the decoder gives out the frames it still holds, then
            // AVERROR_EOF, which sets finished_.
            avcodec_send_packet(decoder_.get(), nullptr);
            continue;
        }
        if (r < 0) {
            // An interrupt makes the read fail as well, so it is checked before the file is
            // blamed.
            StopIfInterrupted(path_);
            if (conceal_errors_) {
                // What cannot be read is the end of what can be used, as ffmpeg takes it.
                read_error_ = AvErrorText(r);
                avcodec_send_packet(decoder_.get(), nullptr);
                continue;
            }
            throw Failure{path_, "cannot read past video frame " + std::to_string(frames_read_) + " (" +
                                     TimeText(last_pts_) + "): " + AvErrorText(r)};
        }
        if (packet_->stream_index == video_index_) {
            // A packet the file's index places past the end of the file (read short, up to the
            // end): the file was cut short.
            const int64_t file_size = format_->pb ? avio_size(format_->pb) : -1;
            // In a file of 1000 bytes, a corrupt packet of 100 bytes at 900 reaches the end and
            // sets the flag; one at 850 does not.
            if (packet_->pos >= 0 && file_size > 0 && packet_->pos + packet_->size >= file_size &&
                (packet_->flags & AV_PKT_FLAG_CORRUPT))
                cut_short_ = true;
            r = avcodec_send_packet(decoder_.get(), packet_.get());
            av_packet_unref(packet_.get());
            if (r < 0 && r != AVERROR(EAGAIN)) {
                if (!conceal_errors_) throw Failure{path_, DecodeFailure(r)};
                ++frames_concealed_;
            }
        } else {
            if (sink) sink(packet_.get());
            av_packet_unref(packet_.get());
        }
    }
}

// Must see the frames in output order, because each made-up timestamp builds on last_pts_.
void MediaReader::GiveTimestamp(AVFrame* frame) {
    // A raw H.264 or HEVC stream has no timestamps: they follow from the frame rate, as ffmpeg
    // gives them (frames counted from 0).
    if (frame->pts == AV_NOPTS_VALUE) frame->pts = frame->best_effort_timestamp;
    const AVStream* s = video_stream();
    if (frame->pts == AV_NOPTS_VALUE) {
        const AVRational rate = s->avg_frame_rate.num > 0 ? s->avg_frame_rate
                                : s->r_frame_rate.num > 0 ? s->r_frame_rate
                                                          : AVRational{25, 1};
        // One frame's length in stream ticks: 25 frames a second in a 1/1000 time base give 40.
        // The minimum of 1 keeps timestamps rising when the time base is too coarse for the rate.
        const int64_t step = std::max<int64_t>(1, av_rescale_q(1, av_inv_q(rate), s->time_base));
        frame->pts = last_pts_ == AV_NOPTS_VALUE ? 0 : last_pts_ + step;
        frame->pkt_duration = step;
    }
    last_pts_ = frame->pts;
}

std::string MediaReader::TimeText(int64_t pts) const {
    if (pts == AV_NOPTS_VALUE) return "at the start";
    const AVStream* s = video_stream();
    double seconds =
        static_cast<double>(pts - (s->start_time == AV_NOPTS_VALUE ? 0 : s->start_time)) * av_q2d(s->time_base);
    if (seconds < 0) seconds = 0;
    char text[32];
    const int whole = static_cast<int>(seconds);
    // For 3725.5 seconds whole is 3725: 1 hour, 62 % 60 = 2 minutes and 3725.5 - 3720 = 5.5
    // seconds, printed as 01:02:05.500.
    std::snprintf(text, sizeof text, "%02d:%02d:%06.3f", whole / 3600, whole / 60 % 60, seconds - whole / 60 * 60);
    return text;
}

std::string MediaReader::DecodeFailure(int error) const {
    if (cut_short_)
        return "the file is cut short: its video data ends after " + std::to_string(frames_read_) + " frames (" +
               TimeText(last_pts_) + "), before the frames its index lists (--ignore-errors keeps what there is)";
    return "cannot decode video frame " + std::to_string(frames_read_) + ": " + AvErrorText(error) +
           " (--ignore-errors conceals it)";
}

// Returns an empty string when there is nothing to report, which includes still images and a video
// not yet read to its end.
std::string MediaReader::EndedEarly() const {
    if (!finished_ || still_image_) return "";
    const AVStream* s = video_stream();
    const int64_t announced = s->nb_frames > 0 ? s->nb_frames : expected_frames();
    // An estimate from the duration may be a frame or two out; a count in the file is exact.
    const int64_t slack = s->nb_frames > 0 ? 0 : 2;
    // With an estimate of 300, 298 frames pass and 297 are reported; with a stored count of 300,
    // even 299 are. A read error or a cut-short file is reported whatever the count.
    if ((announced <= 0 || frames_read_ + slack >= announced) && read_error_.empty() && !cut_short_) return "";
    std::string text = frames_read_ == 0 ? std::string("the video ends before its first frame")
                                         : "the video ends at " + TimeText(last_pts_) + " after " +
                                               std::to_string(frames_read_) + " frames";
    if (announced > frames_read_) text += ", of the " + std::to_string(announced) + " it announces";
    if (!read_error_.empty()) text += "; what follows cannot be read: " + read_error_;
    return text + "; the file is cut short or damaged";
}

void MediaReader::SeekBefore(double seconds) {
    const AVStream* s = video_stream();
    // Seconds count from the stream's start: 2.5 in a 1/1000 time base is 2500, plus a start_time
    // of 80 gives 2580.
    int64_t ts = static_cast<int64_t>(seconds / av_q2d(s->time_base));
    if (s->start_time != AV_NOPTS_VALUE) ts += s->start_time;
    // The backward flag lands on a key frame at or before the target, so earlier frames may come
    // out first. Whatever the decoder, the peek and the held packets contain belongs to the old
    // position and is dropped; if the seek fails, they stay.
    if (av_seek_frame(format_.get(), video_index_, ts, AVSEEK_FLAG_BACKWARD) >= 0) {
        avcodec_flush_buffers(decoder_.get());
        peeked_.reset();
        held_.clear();
    }
    finished_ = false;
}
