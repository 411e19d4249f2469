// Jobs on several threads, results in the order of the jobs; a job's failure after the results
// before it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <stdexcept>
#include <thread>
#include <vector>

#include "cli/ordered_workers.h"

namespace {

// Runs numbered jobs through OrderedWorkers and checks what reaches the take callback. The
// constructor gets a thread count and a factory that makes each thread's worker; Submit adds a
// job, and Take hands over results, waiting for all of them when given true. Jobs sleep for their
// micros, so they finish out of order while the results must still arrive in order.
struct Job {
    int number;
    int micros;  // how long it takes
};

TEST(OrderedWorkers, ResultsComeInTheOrderOfTheirJobs) {
    // The fixed seed gives the same sleeping times on every run.
    std::mt19937 rng(5);
    for (int threads : {1, 3, 6}) {
        OrderedWorkers<Job, int> workers(threads, [] {
            return [](Job& job) {
                std::this_thread::sleep_for(std::chrono::microseconds(job.micros));
                return job.number * 10;
            };
        });
        std::vector<int> taken;
        const auto take = [&](int& result) { taken.push_back(result); };
        for (int i = 0; i < 200; ++i) {
            workers.Submit(Job{i, static_cast<int>(rng() % 300)}, take);
            // Results may be taken between submissions too, which must not disturb their order.
            if (i % 7 == 0) workers.Take(false, take);
        }
        workers.Take(true, take);
        ASSERT_EQ(taken.size(), 200u) << threads << " threads";
        for (int i = 0; i < 200; ++i) ASSERT_EQ(taken[static_cast<size_t>(i)], i * 10) << threads << " threads";
    }
}

TEST(OrderedWorkers, AFailureComesAfterTheResultsBeforeIt) {
    OrderedWorkers<Job, int> workers(4, [] {
        return [](Job& job) {
            // Later jobs finish first: the failing one is slow.
            std::this_thread::sleep_for(std::chrono::microseconds(job.micros));
            if (job.number == 5) throw std::runtime_error("job 5");
            return job.number;
        };
    });
    std::vector<int> taken;
    const auto take = [&](int& result) { taken.push_back(result); };
    bool thrown = false;
    try {
        // Job 5 sleeps 20 ms against 0.1 ms for the rest, so later jobs can finish before it
        // fails; their results must not be handed over. Submit takes results as well, so the
        // failure may surface here or in Take.
        for (int i = 0; i < 12; ++i) workers.Submit(Job{i, i == 5 ? 20000 : 100}, take);
        workers.Take(true, take);
    } catch (const std::runtime_error& e) {
        thrown = true;
        EXPECT_STREQ(e.what(), "job 5");
    }
    EXPECT_TRUE(thrown);
    EXPECT_EQ(taken, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(OrderedWorkers, EachThreadMakesItsOwnWorkerOnce) {
    // Declared outside the block because the factory counts through a reference and must not
    // outlive it.
    std::atomic<int> made{0};
    {
        OrderedWorkers<Job, std::thread::id> workers(3, [&] {
            ++made;
            return [](Job&) { return std::this_thread::get_id(); };
        });
        std::vector<std::thread::id> ids;
        for (int i = 0; i < 50; ++i) workers.Submit(Job{i, 50}, [&](std::thread::id& id) { ids.push_back(id); });
        workers.Take(true, [&](std::thread::id& id) { ids.push_back(id); });
        EXPECT_EQ(ids.size(), 50u);
        // No job may run on the submitting thread.
        for (const std::thread::id& id : ids) EXPECT_NE(id, std::this_thread::get_id());
    }
    EXPECT_EQ(made.load(), 3);
}

}  // namespace
