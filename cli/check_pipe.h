// The leak check beside the decoding: frames go to a thread of their own that runs FrameCheck on
// them one after another, in order, while the next ones decode. The findings are those of
// FrameCheck called in the decoding loop; only the wall time shrinks.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

#include "cli/check_file.h"
#include "cli/ffmpeg.h"

class CheckPipe {
public:
    explicit CheckPipe(FrameCheck& check);
    // Finishes the frames handed over (Finish), ignoring what they throw.
    ~CheckPipe();
    CheckPipe(const CheckPipe&) = delete;
    CheckPipe& operator=(const CheckPipe&) = delete;

    // Takes over the frame's buffers (leaving `frame` empty) and queues it for FrameCheck::Frame;
    // waits while a few frames are queued already. Throws what an earlier frame's check threw.
    void Hand(AVFrame* frame, int64_t index, double seconds);
    // Waits until every frame handed over is checked. Throws what a check threw.
    void Finish();

private:
    struct Queued {
        FramePtr frame;
        int64_t index;
        double seconds;
    };
    static constexpr size_t kQueued = 3;
    void Work();
    void RethrowFailure();

    FrameCheck& check_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Queued> queue_;
    bool closed_ = false;
    std::exception_ptr failure_;
    std::thread worker_;
};
