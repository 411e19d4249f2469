/*
 * Spreads numbered bands over the calling thread and a fixed set of helpers. Run publishes a round
 * under the mutex, and the threads then claim band numbers from a shared counter. Run returns once
 * the last band has finished.
 */
#include "names/band_workers.h"

#include <algorithm>

BandWorkers::BandWorkers(int threads) {
    // Counts from 1 because Run's caller works too: 4 threads means 3 helpers.
    for (int i = 1; i < threads; ++i) helpers_.emplace_back([this] { Help(); });
}

BandWorkers::~BandWorkers() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : helpers_) t.join();
}

void BandWorkers::TakeBands() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (next_ < bands_) {
        const int i = next_++;
        const std::function<void(int)>& band = *band_;
        lock.unlock();
        band(i);
        lock.lock();
        if (--unfinished_ == 0) done_.notify_all();
    }
}

void BandWorkers::Help() {
    uint64_t seen = 0;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            // The round number outlasts the notification, so a helper still busy when it was sent
            // sees the new round.
            wake_.wait(lock, [&] { return stopping_ || round_ != seen; });
            if (stopping_) return;
            seen = round_;
        }
        TakeBands();
    }
}

void BandWorkers::Run(int bands, const std::function<void(int)>& band) {
    if (bands <= 0) return;
    if (helpers_.empty() || bands == 1) {
        for (int i = 0; i < bands; ++i) band(i);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        band_ = &band;
        bands_ = bands;
        next_ = 0;
        unfinished_ = bands;
        ++round_;
    }
    wake_.notify_all();
    TakeBands();
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [&] { return unfinished_ == 0; });
    band_ = nullptr;
    // With no bands left, a helper waking late never dereferences the null band_.
    bands_ = 0;
}

int DefaultFrameThreads() {
    // An unknown count of 0 becomes 1; 16 becomes 8.
    const unsigned n = std::thread::hardware_concurrency();
    return static_cast<int>(std::clamp(n, 1u, 8u));
}
