// Frame work shared out in bands: every band done once, whatever the threads, and done when Run
// returns.
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "names/band_workers.h"

namespace {

TEST(BandWorkers, EveryBandRunsOnceBeforeRunReturns) {
    for (int threads : {1, 2, 5}) {
        BandWorkers workers(threads);
        EXPECT_EQ(workers.threads(), threads);
        for (int bands : {0, 1, 3, 17, 200}) {
            for (int round = 0; round < 20; ++round) {
                std::vector<std::atomic<int>> done(static_cast<size_t>(bands));
                workers.Run(bands, [&](int band) { done[static_cast<size_t>(band)].fetch_add(1); });
                for (int b = 0; b < bands; ++b)
                    ASSERT_EQ(done[static_cast<size_t>(b)].load(), 1)
                        << threads << " threads, band " << b << " of " << bands << ", round " << round;
            }
        }
    }
}

}  // namespace
