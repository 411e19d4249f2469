// Encoding and muxing on a thread of their own, so that the next frame is decoded, converted and
// masked while the encoder works on the last one.
//
// Masked frames and copied packets go through one short queue, in the order they are given, so
// the muxer sees the same sequence of writes as when everything ran on one thread; only the
// encoder thread touches the MediaWriter until Finish(). A failure on the encoder thread stops
// it and is thrown again on the caller's thread by the next Video(), Copy() or Finish().
#pragma once

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

#include "cli/media/ffmpeg.h"

class MediaWriter;

class EncoderThread {
public:
    explicit EncoderThread(MediaWriter& writer);
    // Stops the thread without writing what is still queued (the run is being abandoned).
    ~EncoderThread();
    EncoderThread(const EncoderThread&) = delete;
    EncoderThread& operator=(const EncoderThread&) = delete;

    void Video(FramePtr frame);
    // Takes a reference to the packet's data; the caller keeps `packet`.
    void Copy(const AVPacket* packet, AVRational in_time_base, int out_index);
    // Writes everything queued, then ends the thread. MediaWriter::End() may follow.
    void Finish();

private:
    struct Item {
        FramePtr frame;    // a video frame, or
        PacketPtr packet;  // a copied packet
        AVRational time_base{0, 1};
        int out_index = -1;
    };

    void Push(Item item);
    void Run();
    void Stop();

    static constexpr size_t kCapacity = 3;

    MediaWriter& writer_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Item> queue_;
    bool closing_ = false;  // no more items: finish the queue, then end
    bool abandon_ = false;  // end now
    std::exception_ptr failure_;
    std::thread thread_;
};
