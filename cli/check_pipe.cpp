#include "cli/check_pipe.h"

#include <algorithm>
#include <utility>

CheckPipe::CheckPipe(FrameCheck& check, int threads)
    : check_(check), most_queued_(static_cast<size_t>(std::max(threads, 1)) + 2) {
    for (int i = 0; i < std::max(threads, 1); ++i) workers_.emplace_back([this] { Work(); });
}

CheckPipe::~CheckPipe() { Close(); }

void CheckPipe::Close() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closed_ = true;
    }
    changed_.notify_all();
    for (std::thread& worker : workers_)
        if (worker.joinable()) worker.join();
}

void CheckPipe::Work() {
    FrameFinder finder;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return closed_ || !queue_.empty(); });
        if (queue_.empty()) return;
        Queued next = std::move(queue_.front());
        queue_.pop_front();
        changed_.notify_all();
        // After a failure the rest are dropped, each still taking its turn.
        std::vector<LeakBox> boxes;
        std::exception_ptr failure;
        if (!failure_) {
            lock.unlock();
            try {
                boxes = finder.Find(next.frame.get());
            } catch (...) {
                failure = std::current_exception();
            }
            lock.lock();
        }
        // Frames are taken in order, so the one whose turn it is is always in some worker's hands.
        changed_.wait(lock, [&] { return entered_ == next.order; });
        if (failure && !failure_) failure_ = failure;
        if (!failure_) {
            try {
                check_.Record(next.frame.get(), next.index, next.seconds, boxes);
            } catch (...) {
                failure_ = std::current_exception();
            }
        }
        next.frame.reset();
        ++entered_;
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
    changed_.wait(lock, [this] { return queue_.size() < most_queued_ || failure_; });
    RethrowFailure();
    queue_.push_back(Queued{std::move(own), index, seconds, handed_++});
    lock.unlock();
    changed_.notify_all();
}

void CheckPipe::Finish() {
    Close();
    std::lock_guard<std::mutex> lock(mutex_);
    RethrowFailure();
}
