// Jobs done on several threads at once and their results handed on in the order the jobs came:
// frames masked side by side go to the encoder one after another, as a single thread would send
// them. Each thread makes its own worker once (its buffers and caches stay its own), so a job's
// result depends on the job alone.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

template <typename Job, typename Result>
class OrderedWorkers {
public:
    using Worker = std::function<Result(Job&)>;

    // `make_worker` runs once on each of `threads` threads (at least one) and gives the function
    // that does that thread's jobs.
    OrderedWorkers(int threads, std::function<Worker()> make_worker)
        : most_pending_(static_cast<size_t>(std::max(threads, 1)) + 2) {
        for (int i = 0; i < std::max(threads, 1); ++i)
            threads_.emplace_back([this, make_worker] { Work(make_worker); });
    }
    // Jobs not yet begun are dropped; those under way are finished.
    ~OrderedWorkers() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            closed_ = true;
            jobs_.clear();
        }
        changed_.notify_all();
        for (std::thread& t : threads_) t.join();
    }
    OrderedWorkers(const OrderedWorkers&) = delete;
    OrderedWorkers& operator=(const OrderedWorkers&) = delete;

    // Queues a job. While a few jobs are queued, under way or done and not yet taken, hands the
    // results that are next in order to `take` on the calling thread, or waits for them. Throws
    // what a job threw, after the results before it.
    void Submit(Job job, const std::function<void(Result&)>& take) {
        std::unique_lock<std::mutex> lock(mutex_);
        while (submitted_ - taken_ >= most_pending_) {
            changed_.wait(lock, [this] { return done_.count(taken_) || failed_at(); });
            TakeReady(lock, take);
        }
        jobs_.push_back(Queued{std::move(job), submitted_++});
        lock.unlock();
        changed_.notify_all();
    }

    // Hands the results of the jobs done, in the order of their jobs, to `take` on the calling
    // thread: those ready now, or with `all` every job submitted (waiting for them). Throws what
    // a job threw, after the results before it.
    void Take(bool all, const std::function<void(Result&)>& take) {
        std::unique_lock<std::mutex> lock(mutex_);
        TakeReady(lock, take);
        while (all && taken_ < submitted_) {
            changed_.wait(lock, [this] { return done_.count(taken_) || failed_at(); });
            TakeReady(lock, take);
        }
    }

private:
    struct Queued {
        Job job;
        uint64_t order;
    };

    // Whether the next result to take is that of a job which threw.
    bool failed_at() const { return failure_ && failed_order_ == taken_; }

    // The results next in order that are done, to `take` (with the lock let go meanwhile); then
    // the failure of the job next in order, if it threw.
    void TakeReady(std::unique_lock<std::mutex>& lock, const std::function<void(Result&)>& take) {
        for (auto next = done_.find(taken_); next != done_.end(); next = done_.find(taken_)) {
            Result result = std::move(next->second);
            done_.erase(next);
            ++taken_;
            lock.unlock();
            take(result);
            lock.lock();
        }
        if (failed_at()) std::rethrow_exception(failure_);
    }

    void Work(const std::function<Worker()>& make_worker) {
        Worker work;
        std::exception_ptr making_failed;
        try {
            work = make_worker();
        } catch (...) {
            making_failed = std::current_exception();
        }
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            changed_.wait(lock, [this] { return closed_ || !jobs_.empty(); });
            if (jobs_.empty()) return;
            Queued next = std::move(jobs_.front());
            jobs_.pop_front();
            std::exception_ptr failure = making_failed;
            if (!failure) {
                lock.unlock();
                try {
                    Result result = work(next.job);
                    lock.lock();
                    done_.emplace(next.order, std::move(result));
                } catch (...) {
                    failure = std::current_exception();
                    lock.lock();
                }
            }
            if (failure && (!failure_ || next.order < failed_order_)) {
                failure_ = failure;
                failed_order_ = next.order;
            }
            changed_.notify_all();
        }
    }

    const size_t most_pending_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Queued> jobs_;
    std::map<uint64_t, Result> done_;
    uint64_t submitted_ = 0, taken_ = 0;
    std::exception_ptr failure_;
    uint64_t failed_order_ = 0;
    bool closed_ = false;
    std::vector<std::thread> threads_;
};
