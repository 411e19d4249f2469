#include "cli/progress.h"

#include <unistd.h>

#include <cstdio>

Progress::Progress(int64_t total_frames, bool quiet)
    : total_(total_frames),
      enabled_(!quiet && ::isatty(STDERR_FILENO)),
      start_(std::chrono::steady_clock::now()),
      last_draw_(start_) {}

void Progress::Update(int64_t frames_done) {
    if (!enabled_) return;
    const auto now = std::chrono::steady_clock::now();
    if (drawn_ && now - last_draw_ < std::chrono::milliseconds(250)) return;
    last_draw_ = now;
    Draw(frames_done);
}

void Progress::Draw(int64_t done) {
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    const double fps = seconds > 0 ? static_cast<double>(done) / seconds : 0.0;
    char line[160];
    if (total_ > 0 && done <= total_) {
        const double percent = 100.0 * static_cast<double>(done) / static_cast<double>(total_);
        char left[32] = "--:--";
        if (fps > 0) {
            const long remaining = static_cast<long>(static_cast<double>(total_ - done) / fps + 0.5);
            std::snprintf(left, sizeof left, "%ld:%02ld", remaining / 60, remaining % 60);
        }
        std::snprintf(line, sizeof line, "frame %lld/%lld  %5.1f%%  %6.1f fps  %s left", static_cast<long long>(done),
                      static_cast<long long>(total_), percent, fps, left);
    } else {
        std::snprintf(line, sizeof line, "frame %lld  %6.1f fps", static_cast<long long>(done), fps);
    }
    // \x1b[K clears what a longer earlier line left behind.
    std::fprintf(stderr, "\r%s\x1b[K", line);
    std::fflush(stderr);
    drawn_ = true;
}

void Progress::Finish(int64_t frames_done) {
    if (!enabled_) return;
    Draw(frames_done);
    std::fputc('\n', stderr);
    drawn_ = false;
}

Progress::~Progress() {
    if (drawn_) std::fputc('\n', stderr);
}
