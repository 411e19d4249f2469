#include "tests/cli/cli_test_support.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "cli/frame_converter.h"
#include "cli/media_reader.h"

extern char** environ;

namespace {
// The clips the tests write need no log lines from the encoders.
const bool kQuietLibraries = [] {
    av_log_set_level(AV_LOG_QUIET);
    return true;
}();
}  // namespace

ScratchDir::ScratchDir() {
    char pattern[] = "/tmp/orvane-test-XXXXXX";
    path = ::mkdtemp(pattern);
}

ScratchDir::~ScratchDir() { std::filesystem::remove_all(path); }

std::vector<std::string> ScratchDir::Entries() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(path)) names.push_back(e.path().filename().string());
    return names;
}

RunResult RunOrvane(const std::vector<std::string>& args) {
    char err_name[] = "/tmp/orvane-stderr-XXXXXX";
    const int err_fd = ::mkstemp(err_name);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, err_fd, 2);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    std::string binary = ORVANE_BINARY;
    argv.push_back(binary.data());
    std::vector<std::string> copies = args;
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    RunResult result{-1, ""};
    if (posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    ::close(err_fd);
    result.stderr_text = ReadFileBytes(err_name);
    ::unlink(err_name);
    return result;
}

std::string ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

std::vector<RgbFrame> DecodeAllFrames(const std::string& path) {
    MediaReader in(path);
    std::vector<RgbFrame> frames;
    FramePtr frame = NewFrame();
    while (in.NextFrame(frame.get())) {
        FrameConverter converter(frame->width, frame->height, AV_PIX_FMT_YUV444P, ColourTags{});
        converter.ToRgb(frame.get());
        RgbFrame f;
        f.width = frame->width;
        f.height = frame->height;
        f.pts = frame->best_effort_timestamp;
        f.rgb.resize(static_cast<size_t>(f.width) * f.height * 3);
        for (int y = 0; y < f.height; ++y)
            std::memcpy(&f.rgb[static_cast<size_t>(y) * f.width * 3], converter.rgb() + static_cast<size_t>(y) * converter.rgb_stride(),
                        static_cast<size_t>(f.width) * 3);
        frames.push_back(std::move(f));
        av_frame_unref(frame.get());
    }
    return frames;
}

void WriteWav(const std::string& path) {
    std::string wav = "RIFF";
    auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) wav += static_cast<char>((v >> (8 * i)) & 255); };
    auto u16 = [&](uint16_t v) { for (int i = 0; i < 2; ++i) wav += static_cast<char>((v >> (8 * i)) & 255); };
    const uint32_t samples = 8000;
    u32(36 + samples * 2);
    wav += "WAVEfmt ";
    u32(16); u16(1); u16(1); u32(8000); u32(16000); u16(2); u16(16);
    wav += "data";
    u32(samples * 2);
    for (uint32_t i = 0; i < samples; ++i) u16(static_cast<uint16_t>(static_cast<int16_t>(8000 * std::sin(i * 0.3))));
    WriteFileBytes(path, wav);
}

std::pair<int64_t, int> VideoPacketPlace(const std::string& path, int n) {
    MediaReader in(path);
    PacketPtr packet = NewPacket();
    for (int seen = 0; av_read_frame(in.format(), packet.get()) >= 0; av_packet_unref(packet.get()))
        if (packet->stream_index == in.video_index() && seen++ == n) return {packet->pos, packet->size};
    return {0, 0};
}
