// One updating line on a terminal: frames done / total, percent, frames per second, time left.
// Silent when stderr is not a terminal or when asked to be quiet.
#pragma once

#include <chrono>
#include <cstdint>

class Progress {
public:
    Progress(int64_t total_frames, bool quiet);
    void Update(int64_t frames_done);
    // Draws the final count and ends the line.
    void Finish(int64_t frames_done);
    // A line left open (the run failed) is ended, so an error message starts on its own line.
    ~Progress();

private:
    void Draw(int64_t frames_done);

    int64_t total_;
    bool enabled_;
    bool drawn_ = false;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point last_draw_;
};
