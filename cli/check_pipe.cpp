/*
 * Passes frames from the decoding thread to one worker through a short queue. Hand and Finish run
 * on the caller's thread, Work on the worker, and mutex_ guards the queue, the closed flag and the
 * stored failure. One condition variable serves both directions, hence notify_all. A failed check
 * is kept as an exception_ptr and rethrown from Hand or Finish.
 */
#include "cli/check_pipe.h"

#include <utility>

// worker_ is the last member declared, so everything Work uses exists before the thread starts.
CheckPipe::CheckPipe(FrameCheck& check) : check_(check), worker_([this] { Work(); }) {}

CheckPipe::~CheckPipe() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closed_ = true;
    }
    changed_.notify_all();
    if (worker_.joinable()) worker_.join();
}

void CheckPipe::Work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return closed_ || !queue_.empty(); });
        // An empty queue here means closed, so frames queued before closing are still taken out.
        if (queue_.empty()) return;
        Queued next = std::move(queue_.front());
        queue_.pop_front();
        if (failure_) continue;  // after a failure the rest are dropped
        // Unlocked during the check, so Hand can queue more frames meanwhile.
        lock.unlock();
        changed_.notify_all();
        std::exception_ptr failure;
        try {
            check_.Frame(next.frame.get(), next.index, next.seconds);
        } catch (...) {
            failure = std::current_exception();
        }
        next.frame.reset();
        lock.lock();
        if (failure) failure_ = failure;
        changed_.notify_all();
    }
}

void CheckPipe::RethrowFailure() {
    if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
}

void CheckPipe::Hand(AVFrame* frame, int64_t index, double seconds) {
    FramePtr own = NewFrame();
    if (!own) throw std::bad_alloc();
    av_frame_move_ref(own.get(), frame);
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return queue_.size() < kQueued || failure_; });
    RethrowFailure();
    queue_.push_back(Queued{std::move(own), index, seconds});
    lock.unlock();
    changed_.notify_all();
}

void CheckPipe::Finish() {
    std::unique_lock<std::mutex> lock(mutex_);
    closed_ = true;
    changed_.notify_all();
    lock.unlock();
    if (worker_.joinable()) worker_.join();
    lock.lock();
    RethrowFailure();
}
