// FFmpeg's C headers, and owners that free what they hold.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <memory>

// av_frame_free wants the pointer's address so that it can null it; here that is the deleter's own
// parameter.
struct FrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct CodecFree {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
// For contexts that avformat_open_input has opened: closes the input as well as freeing the
// context.
struct InputFree {
    void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
};
// Unlike the others, sws_freeContext takes the pointer itself.
struct SwsFree {
    void operator()(SwsContext* s) const { sws_freeContext(s); }
};

using FramePtr = std::unique_ptr<AVFrame, FrameFree>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFree>;
using CodecPtr = std::unique_ptr<AVCodecContext, CodecFree>;
using InputPtr = std::unique_ptr<AVFormatContext, InputFree>;
using SwsPtr = std::unique_ptr<SwsContext, SwsFree>;

inline FramePtr NewFrame() { return FramePtr(av_frame_alloc()); }
// Null when the allocation fails; unique_ptr then skips the deleter.
inline PacketPtr NewPacket() { return PacketPtr(av_packet_alloc()); }
