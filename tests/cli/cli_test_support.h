// Running the orvane binary in a scratch folder, and reading what it wrote.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct ScratchDir {
    ScratchDir();
    ~ScratchDir();
    std::string Path(const std::string& name) const { return path + "/" + name; }
    // Names of every entry, hidden ones included.
    std::vector<std::string> Entries() const;
    std::string path;
};

struct RunResult {
    int status;          // exit status, or 128 + signal
    std::string stderr_text;
};

// Runs the binary with these arguments (no shell); stdout is discarded.
RunResult RunOrvane(const std::vector<std::string>& args);

std::string ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::string& bytes);

// A decoded frame as packed RGB24, converted as the tool converts it.
struct RgbFrame {
    int width = 0, height = 0;
    int64_t pts = 0;
    std::vector<uint8_t> rgb;  // stride width * 3
};
std::vector<RgbFrame> DecodeAllFrames(const std::string& path);

// A one-second mono WAV file: a file with no video.
void WriteWav(const std::string& path);
// File offset and size of the video packet `n` in decoding order.
std::pair<int64_t, int> VideoPacketPlace(const std::string& path, int n);
