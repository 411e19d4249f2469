/*
 * Turns the summed stage times into the text printed after a run. Lines asks MillisecondsAFrame
 * for each stage's average, picks its wording by whether detection was subsampled, and appends the
 * process's own times. The sums and the frame count are separate atomics loaded one by one, so the
 * figures fit together only once the threads adding to them are done.
 */
#include "cli/bench_times.h"

#include <cstdio>

#include "cli/system/process_times.h"

// With 30,000,000 ns summed over 10 frames this gives 30 ms / 10 = 3. Before any frame is counted
// it gives 0 and does not divide.
double BenchTimes::MillisecondsAFrame(BenchStage stage) const {
    const int64_t n = frames_.load();
    if (n == 0) return 0;
    return static_cast<double>(nanoseconds_[static_cast<size_t>(stage)].load()) / 1e6 / static_cast<double>(n);
}

std::string BenchTimes::Lines(std::chrono::steady_clock::time_point started) const {
    const int detection_threads = detection_threads_, masking_threads = masking_threads_;
    char line[512];
    std::string text;
    const double classes = MillisecondsAFrame(BenchStage::KeyClasses),
                 around = MillisecondsAFrame(BenchStage::FramesAround),
                 clusters = MillisecondsAFrame(BenchStage::Clusters), pass = MillisecondsAFrame(BenchStage::FilterPass);
    if (subsampled_) {
        std::snprintf(line, sizeof line,
                      "orvane: bench: detection %.3f ms a frame (%s %.3f ms on %d thread%s, frames around "
                      "%.3f ms, small clusters %.3f ms); filter pass %.3f ms; %lld frame%s, %d masking thread%s\n",
                      classes + around + clusters, learned_ ? "learned detector" : "key classes", classes,
                      detection_threads, detection_threads == 1 ? "" : "s", around, clusters, pass,
                      static_cast<long long>(frames()), frames() == 1 ? "" : "s", masking_threads,
                      masking_threads == 1 ? "" : "s");
    } else {
        std::snprintf(line, sizeof line,
                      "orvane: bench: detection within the filter pass, %.3f ms a frame; %lld frame%s, %d masking "
                      "thread%s\n",
                      pass, static_cast<long long>(frames()), frames() == 1 ? "" : "s", masking_threads,
                      masking_threads == 1 ? "" : "s");
    }
    // Copied out here because the same buffer is written again for the process's times below.
    text += line;
    const ProcessTimes used = ProcessTimesSoFar();
    const double real = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::snprintf(line, sizeof line, "orvane: bench: utime=%.3fs stime=%.3fs rtime=%.3fs\n", used.user_seconds,
                  used.system_seconds, real);
    text += line;
    return text;
}
