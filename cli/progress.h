// One updating line on a terminal, in ffmpeg's manner: frames encoded (of how many), the share
// done, frames per second, the output's size and time so far, its bitrate, the speed against real
// time and the time left; cut to the terminal's width, dropping the least needed fields first.
// Silent when stderr is not a terminal or when asked to be quiet.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "cli/media/write_stats.h"

// What the line shows, as numbers.
struct ProgressState {
    int64_t frames = 0;        // encoded
    int64_t total_frames = 0;  // 0 when unknown
    double output_seconds = 0;
    int64_t bytes = 0;
    double elapsed_seconds = 0;  // wall clock since the start
    bool writes = true;          // false: frames only (nothing is written), no size or time
};

// The line for a terminal `columns` wide: at most columns - 1 characters, so that the cursor
// never wraps onto a new line.
std::string ProgressLine(const ProgressState& state, int columns);

// The width of the terminal on stderr (or $COLUMNS, or 80).
int TerminalColumns();

class Progress {
public:
    Progress(int64_t total_frames, bool quiet);
    void Update(const WriteStats& stats);
    // Draws the final counts and ends the line.
    void Finish(const WriteStats& stats);
    // The same for a run that counts frames and writes nothing the line could measure.
    void Update(int64_t frames_done);
    void Finish(int64_t frames_done);
    // A line left open (the run failed) is ended, so an error message starts on its own line.
    ~Progress();

private:
    static ProgressState StateOf(const WriteStats& stats);
    static ProgressState StateOf(int64_t frames_done);
    bool Due();
    void Draw(ProgressState state);
    void End(ProgressState state);

    int64_t total_;
    bool enabled_;
    bool drawn_ = false;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point last_draw_;
};
