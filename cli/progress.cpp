/*
 * Keeps one status line on stderr up to date by returning to its start and writing over it. Update
 * goes through the time limit in Due, while Finish goes past it so that the last counts are shown.
 * Both turn their counts into a ProgressState, to which Draw adds the total and the elapsed time
 * before ProgressLine fits the text to the width. drawn_ records that a line is open and still
 * needs its newline.
 */
#include "cli/progress.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "cli/system/console.h"

namespace {

std::string Format(const char* format, double a, double b = 0, double c = 0) {
    char text[64];
    std::snprintf(text, sizeof text, format, a, b, c);
    return text;
}

std::string Size(int64_t bytes) {
    const double kib = static_cast<double>(bytes) / 1024;
    if (kib < 10000) return Format("size=%6.0fKiB", kib);
    return Format("size=%6.1fMiB", kib / 1024);
}

std::string Clock(double seconds) {
    if (seconds < 0) seconds = 0;
    // Rounded to hundredths before the split, so that a carry reaches the larger units: 59.996 s
    // becomes 6000 hundredths and prints as 00:01:00.00.
    const auto centis = static_cast<long long>(seconds * 100 + 0.5);
    char text[48];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld.%02lld", centis / 360000, centis / 6000 % 60,
                  centis / 100 % 60, centis % 100);
    return text;
}

// A field of the line and how much it is needed: the lowest numbers are kept longest.
struct Field {
    // Ranks run from 0 to 7, and ProgressLine starts its search at 7, so a field ranked higher
    // would not be shown at any width.
    int rank;
    std::string text;
};

}  // namespace

std::string ProgressLine(const ProgressState& s, int columns) {
    const double fps = s.elapsed_seconds > 0 ? static_cast<double>(s.frames) / s.elapsed_seconds : 0.0;
    // A count beyond the total makes the total count as unknown, which keeps the share at 100% or
    // less and the time left from going negative.
    const bool known_total = s.total_frames > 0 && s.frames <= s.total_frames;
    std::vector<Field> fields;
    {
        char frame[64];
        if (known_total)
            std::snprintf(frame, sizeof frame, "frame=%5lld/%lld", static_cast<long long>(s.frames),
                          static_cast<long long>(s.total_frames));
        else std::snprintf(frame, sizeof frame, "frame=%5lld", static_cast<long long>(s.frames));
        fields.push_back({0, frame});
    }
    if (known_total)
        fields.push_back(
            {5, Format("%3.0f%%", 100.0 * static_cast<double>(s.frames) / static_cast<double>(s.total_frames))});
    fields.push_back({4, Format(fps < 10 ? "fps=%4.1f" : "fps=%4.0f", fps)});
    if (s.writes) {
        fields.push_back({2, Size(s.bytes)});
        fields.push_back({1, "time=" + Clock(s.output_seconds)});
        if (s.output_seconds > 0)
            fields.push_back(
                {7, Format("bitrate=%.1fkbits/s", static_cast<double>(s.bytes) * 8 / 1000 / s.output_seconds)});
        if (s.elapsed_seconds > 0) fields.push_back({3, Format("speed=%.3gx", s.output_seconds / s.elapsed_seconds)});
    }
    if (known_total && fps > 0) {
        const long left = static_cast<long>(static_cast<double>(s.total_frames - s.frames) / fps + 0.5);
        char text[48];
        std::snprintf(text, sizeof text, "left=%ld:%02ld", left / 60, left % 60);
        fields.push_back({6, text});
    }

    const size_t room = columns > 1 ? static_cast<size_t>(columns - 1) : 0;
    std::string line;
    // Each pass drops one more rank and rebuilds the line from the start, keeping the fields in
    // the order they were added. With 80 columns the room is 79 characters.
    for (int keep = 7; keep >= 0; --keep) {
        line.clear();
        for (const Field& f : fields)
            if (f.rank <= keep) line += (line.empty() ? "" : " ") + f.text;
        if (line.size() <= room) return line;
    }
    // Even the frame count alone is too long here, so its end is cut off.
    line.resize(room);
    return line;
}

int TerminalColumns() {
    if (const int width = TerminalWidth(); width > 0) return width;
    if (const char* columns = std::getenv("COLUMNS")) {
        const int n = std::atoi(columns);
        if (n > 0) return n;
    }
    return 80;
}

Progress::Progress(int64_t total_frames, bool quiet)
    : total_(total_frames),
      enabled_(!quiet && ErrorsGoToTerminal()),
      start_(std::chrono::steady_clock::now()),
      last_draw_(start_) {}

ProgressState Progress::StateOf(const WriteStats& stats) {
    ProgressState state;
    state.frames = stats.video_frames;
    state.output_seconds = static_cast<double>(stats.video_end_us) / 1e6;
    state.bytes = stats.bytes;
    return state;
}

ProgressState Progress::StateOf(int64_t frames_done) {
    ProgressState state;
    state.frames = frames_done;
    state.writes = false;
    return state;
}

bool Progress::Due() {
    if (!enabled_) return false;
    const auto now = std::chrono::steady_clock::now();
    // The first draw does not wait; later updates are drawn at least 250 ms apart.
    if (drawn_ && now - last_draw_ < std::chrono::milliseconds(250)) return false;
    last_draw_ = now;
    return true;
}

void Progress::Update(const WriteStats& stats) {
    if (Due()) Draw(StateOf(stats));
}

void Progress::Update(int64_t frames_done) {
    if (Due()) Draw(StateOf(frames_done));
}

void Progress::Draw(ProgressState state) {
    state.total_frames = total_;
    state.elapsed_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    // \x1b[K clears what a longer earlier line left behind. The line starts as every line of the
    // command's does.
    constexpr int kPrefix = 8;  // "orvane: "
    // The prefix comes out of the width first: on 80 columns ProgressLine gets 72 and returns at
    // most 71 characters, 79 with the prefix.
    std::fprintf(stderr, "\rorvane: %s\x1b[K", ProgressLine(state, std::max(TerminalColumns() - kPrefix, 1)).c_str());
    std::fflush(stderr);
    drawn_ = true;
}

void Progress::Finish(const WriteStats& stats) { End(StateOf(stats)); }

void Progress::Finish(int64_t frames_done) { End(StateOf(frames_done)); }

void Progress::End(ProgressState state) {
    if (!enabled_) return;
    Draw(state);
    std::fputc('\n', stderr);
    // Marks the line as ended, so that the destructor adds no second newline.
    drawn_ = false;
}

Progress::~Progress() {
    if (drawn_) std::fputc('\n', stderr);
}
