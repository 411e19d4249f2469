// Reading an input file: its video stream decoded frame by frame, every other packet handed on
// untouched.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>

#include "cli/media/ffmpeg.h"

// Whether a name holds a picture number's place (%d, %03d): a numbered picture sequence.
bool IsSequencePattern(const std::string& path);

class MediaReader {
public:
    // Opens the file and its best video stream's decoder. Throws Failure naming the file. With
    // `conceal_errors` damaged frames are concealed (as ffmpeg does) and counted, not refused.
    explicit MediaReader(const std::string& path, bool conceal_errors = false);
    ~MediaReader();
    MediaReader(const MediaReader&) = delete;
    MediaReader& operator=(const MediaReader&) = delete;

    using PacketSink = std::function<void(AVPacket*)>;

    // The next decoded video frame, false at the end. Packets of other streams go to `sink` (or
    // are dropped when it is empty). Throws Failure when the data cannot be read or decoded,
    // naming the frame.
    bool NextFrame(AVFrame* frame, const PacketSink& sink = {});

    // The first video frame, decoded ahead so that its colour tags and format are known before
    // the output is set up; NextFrame returns it again, and hands on the packets of other
    // streams read on the way. Null when there is none.
    const AVFrame* PeekFirstFrame();

    // Seeks so that the next frames start at or before `seconds`; frames keep their timestamps.
    void SeekBefore(double seconds);

    AVFormatContext* format() const { return format_.get(); }
    AVStream* video_stream() const { return format_->streams[video_index_]; }
    int video_index() const { return video_index_; }
    const AVCodecContext* decoder() const { return decoder_.get(); }
    const std::string& path() const { return path_; }
    // A still image (PNG, JPEG, BMP...) rather than a video.
    bool still_image() const { return still_image_; }
    // Frames the file says it holds, or an estimate from its duration; 0 when unknown.
    int64_t expected_frames() const;
    // The video stream's display matrix (FFmpeg's 3 x 3, 16.16), or null when it has none.
    const int32_t* display_matrix() const;
    // Frames returned so far.
    int64_t frames_read() const { return frames_read_; }
    // Frames returned with damage concealed, and packets the decoder could not take (with
    // conceal_errors).
    int64_t frames_concealed() const { return frames_concealed_; }
    // When the video ended before the frames its file announces (a file cut short): where, in
    // words; else empty.
    std::string EndedEarly() const;

private:
    void Decode(AVPacket* packet);
    void GiveTimestamp(AVFrame* frame);
    // A timestamp of the video stream as HH:MM:SS.mmm from its start.
    std::string TimeText(int64_t pts) const;
    // The one line for a frame the decoder refused.
    std::string DecodeFailure(int error) const;

    std::string path_;
    // Owned, so a constructor that refuses the file still closes it.
    InputPtr format_;
    CodecPtr decoder_;
    int video_index_ = -1;
    bool still_image_ = false;
    bool draining_ = false;
    bool finished_ = false;
    bool conceal_errors_ = false;
    int64_t frames_read_ = 0;
    int64_t frames_concealed_ = 0;
    int64_t last_pts_ = AV_NOPTS_VALUE;
    std::string read_error_;
    bool cut_short_ = false;  // the file ends before data its index lists
    PacketPtr packet_ = NewPacket();
    FramePtr peeked_;
    std::deque<PacketPtr> held_;
};
