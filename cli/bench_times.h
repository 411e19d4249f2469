// -benchmark: where a masking run spends its time, as FFmpeg's -benchmark tells it, on stderr
// ("orvane: bench: ...") after the run and never otherwise. Each stage of the work on a frame
// adds the wall time of its calls; stages that run on the masking threads add up across them, so
// with -filter_threads 1 every figure is one processor's time.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

enum class BenchStage {
    KeyClasses,    // subsampled detection's class plane of a frame (the learned detector's or the key
                   // classes), on the detection threads
    FramesAround,  // the classes of the frames around a frame merged into it (--temporal)
    Clusters,      // the hits of small clusters dropped
    FilterPass,    // the filter's own pass: RGB to the host's colours, exact detection's key test,
                   // blocks, pairing and the fills
};
inline constexpr int kBenchStages = 4;

class BenchTimes {
public:
    void Add(BenchStage stage, std::chrono::steady_clock::duration spent) {
        nanoseconds_[static_cast<size_t>(stage)].fetch_add(
            std::chrono::duration_cast<std::chrono::nanoseconds>(spent).count(), std::memory_order_relaxed);
    }
    void Frame() { frames_.fetch_add(1, std::memory_order_relaxed); }

    // The milliseconds a frame of one stage, over the frames counted.
    double MillisecondsAFrame(BenchStage stage) const;
    int64_t frames() const { return frames_.load(); }

    // What ran: which detection, on how many threads, and frames masked how many at once.
    void Ran(bool subsampled, bool learned, int detection_threads, int masking_threads) {
        subsampled_ = subsampled;
        learned_ = learned;
        detection_threads_ = detection_threads;
        masking_threads_ = masking_threads;
    }

    // The lines -benchmark prints: the stages per frame (detection's alone and the filter's
    // pass), and the process's user, system and real time since `started`.
    std::string Lines(std::chrono::steady_clock::time_point started) const;

private:
    bool subsampled_ = false;
    bool learned_ = false;
    int detection_threads_ = 1, masking_threads_ = 1;
    std::array<std::atomic<int64_t>, kBenchStages> nanoseconds_{};
    std::atomic<int64_t> frames_{0};
};

// Adds the time from its making to its end to a stage, when there are times to keep.
class BenchTimer {
public:
    BenchTimer(BenchTimes* times, BenchStage stage)
        : times_(times), stage_(stage), start_(times ? std::chrono::steady_clock::now() : Clock::time_point{}) {}
    ~BenchTimer() {
        if (times_) times_->Add(stage_, Clock::now() - start_);
    }
    BenchTimer(const BenchTimer&) = delete;
    BenchTimer& operator=(const BenchTimer&) = delete;

private:
    using Clock = std::chrono::steady_clock;
    BenchTimes* times_;
    BenchStage stage_;
    Clock::time_point start_;
};
