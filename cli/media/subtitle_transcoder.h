// A text subtitle stream decoded and encoded again in the subtitle format the container holds
// (-c:s: SubRip or ASS for Matroska, mov_text for MP4 and MOV, WebVTT for WebM).
#pragma once

#include <functional>
#include <string>

#include "cli/media/ffmpeg.h"
#include "cli/media/trim_range.h"

class SubtitleTranscoder {
public:
    using PacketSink = std::function<void(AVPacket* packet, AVRational time_base)>;

    // Throws Failure naming `target`, also for a picture subtitle stream, which no text encoder
    // can take.
    SubtitleTranscoder(const AVStream* in, const std::string& encoder_name, bool global_header, const TrimRange& trim,
                       const std::string& target);
    const AVCodecContext* encoder() const { return encoder_.get(); }
    void Packet(const AVPacket* packet, const PacketSink& sink);

private:
    std::string target_;
    TrimRange trim_;
    CodecPtr decoder_, encoder_;
    PacketPtr packet_ = NewPacket();
};
