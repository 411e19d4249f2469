// What becomes of each input stream besides the masked video: left out (-map, -an, -sn, -dn),
// copied packet for packet, or decoded and encoded again (-c:a, -c:s, or audio cut to the sample
// at the ends of a trimmed span). Copied packets of a trimmed output are those whose time lies in
// the span, moved to start from 0.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "cli/media/audio_transcoder.h"
#include "cli/media/ffmpeg.h"
#include "cli/media/subtitle_transcoder.h"
#include "cli/media/trim_range.h"
#include "cli/options.h"

class EncoderThread;
class MediaWriter;

class StreamPlan {
public:
    // Declares the output's streams after the video, saying on stderr what it leaves out or cuts
    // at whole packets. Throws Failure.
    StreamPlan(const Options& o, const AVFormatContext* in, int masked_video, MediaWriter& writer,
               const TrimRange& trim);
    ~StreamPlan();

    // A packet of a stream other than the masked video.
    void Packet(AVPacket* packet, EncoderThread& encoder);
    // Flushes what the encoders of audio hold.
    void Finish(EncoderThread& encoder);

private:
    struct Route {
        int out = -1;  // -1: left out
        std::unique_ptr<AudioTranscoder> audio;
        std::unique_ptr<SubtitleTranscoder> subtitle;
    };
    const AVFormatContext* in_;
    TrimRange trim_;
    std::vector<Route> routes_;
};
