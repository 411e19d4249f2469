// The leak check beside the decoding: frames go to a few threads of their own, each with its own
// detector, while the next ones decode; what each finds is entered into the check's report in
// the order the frames came. The findings are those of FrameCheck called in the decoding loop;
// only the wall time shrinks.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "cli/check_file.h"
#include "cli/ffmpeg.h"

class CheckPipe {
public:
    // `threads` detectors at work at once (at least one).
    CheckPipe(FrameCheck& check, int threads);
    // Finishes the frames handed over (Finish), ignoring what they throw.
    ~CheckPipe();
    CheckPipe(const CheckPipe&) = delete;
    CheckPipe& operator=(const CheckPipe&) = delete;

    // Takes over the frame's buffers (leaving `frame` empty) and queues it for the check; waits
    // while a few frames are queued already. Throws what an earlier frame's check threw.
    void Hand(AVFrame* frame, int64_t index, double seconds);
    // Waits until every frame handed over is checked. Throws what a check threw.
    void Finish();

private:
    struct Queued {
        FramePtr frame;
        int64_t index;
        double seconds;
        uint64_t order;  // the place in which it was handed over
    };
    void Work();
    void RethrowFailure();
    void Close();

    FrameCheck& check_;
    size_t most_queued_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Queued> queue_;
    uint64_t handed_ = 0, entered_ = 0;  // frames handed over, and entered into the report
    bool closed_ = false;
    std::exception_ptr failure_;
    std::vector<std::thread> workers_;
};
