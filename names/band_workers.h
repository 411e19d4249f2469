// Work on one frame shared out in bands of rows: a few threads that stay for the run, each
// taking the next band until none is left, the calling thread among them. The bands are
// independent (each writes only its own rows), so the result is the one a single thread gives.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class BandWorkers {
public:
    // `threads` counts the calling thread: 1 does every band on it, in order.
    explicit BandWorkers(int threads);
    ~BandWorkers();
    BandWorkers(const BandWorkers&) = delete;
    BandWorkers& operator=(const BandWorkers&) = delete;

    int threads() const { return static_cast<int>(helpers_.size()) + 1; }

    // Calls band(i) for every i in 0..bands - 1, each once, and returns when all are done.
    void Run(int bands, const std::function<void(int)>& band);

private:
    void Help();
    void TakeBands();

    std::vector<std::thread> helpers_;
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    const std::function<void(int)>* band_ = nullptr;
    int bands_ = 0, next_ = 0, unfinished_ = 0;
    uint64_t round_ = 0;
    bool stopping_ = false;
};

// The threads frame work uses by default: the processor's, up to 8 (more gain little at the
// frame sizes of recordings).
int DefaultFrameThreads();
