/*
 * Passes frames and packets from the calling thread to one worker, which writes them in order.
 * Both sides share the queue, flags and failure under one mutex, and a single condition variable
 * signals both room and work. Finish drains the queue; destruction without it drops what is still
 * waiting.
 */
#include "cli/media/encoder_thread.h"

#include "cli/media/failure.h"
#include "cli/media/media_writer.h"

EncoderThread::EncoderThread(MediaWriter& writer) : writer_(writer), thread_([this] { Run(); }) {}

EncoderThread::~EncoderThread() {
    {
        std::lock_guard lock(mutex_);
        abandon_ = true;
    }
    Stop();
}

void EncoderThread::Video(FramePtr frame) {
    Item item;
    item.frame = std::move(frame);
    Push(std::move(item));
}

void EncoderThread::Copy(const AVPacket* packet, AVRational in_time_base, int out_index) {
    Item item;
    item.packet = NewPacket();
    if (!item.packet || av_packet_ref(item.packet.get(), packet) < 0) throw Failure{"", "out of memory"};
    item.time_base = in_time_base;
    item.out_index = out_index;
    Push(std::move(item));
}

void EncoderThread::Push(Item item) {
    std::unique_lock lock(mutex_);
    // Blocks while three items wait. A failure must end the wait too, because a stopped worker
    // makes no more room.
    changed_.wait(lock, [this] { return queue_.size() < kCapacity || failure_; });
    if (failure_) std::rethrow_exception(failure_);
    queue_.push_back(std::move(item));
    changed_.notify_all();
}

void EncoderThread::Finish() {
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
    }
    changed_.notify_all();
    Stop();
    // Read without the lock, since the worker has been joined by now.
    if (failure_) std::rethrow_exception(failure_);
}

void EncoderThread::Stop() {
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void EncoderThread::Run() {
    for (;;) {
        Item item;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [this] { return !queue_.empty() || closing_ || abandon_; });
            // Closing ends the loop only once the queue is empty; abandoning ends it with items
            // left.
            if (abandon_ || queue_.empty()) return;
            item = std::move(queue_.front());
            queue_.pop_front();
        }
        // The lock is released before the write, so the caller can queue more meanwhile.
        changed_.notify_all();
        try {
            if (item.frame) writer_.WriteVideo(item.frame.get());
            else writer_.WriteCopy(item.packet.get(), item.time_base, item.out_index);
        } catch (...) {
            std::lock_guard lock(mutex_);
            failure_ = std::current_exception();
            changed_.notify_all();
            return;
        }
    }
}
