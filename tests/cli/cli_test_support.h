// Running the orvane binary in a scratch folder, and reading what it wrote.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "cli/media/ffmpeg.h"
#include "cli/media/frame_converter.h"

struct ScratchDir {
    ScratchDir();
    ~ScratchDir();
    std::string Path(const std::string& name) const { return path + "/" + name; }
    // Names of every entry, hidden ones included.
    std::vector<std::string> Entries() const;
    std::string path;
};

struct RunResult {
    int status;  // exit status, or 128 + signal
    std::string stderr_text;
};

// The command the tests run: the native binary, or, when ORVANE_COMMAND is set (as `make test-win64`
// sets it to wine and orvane.exe), that command line, split at spaces.
std::vector<std::string> OrvaneCommand();
// The command as one line for sh -c.
std::string OrvaneShellCommand();
// Whether the command under test is the Windows build. Tests of what Windows does differently
// skip with their reason under it (SKIP_UNDER_WINDOWS); those of Windows' own behaviour skip
// without it.
bool TestingWindowsBuild();
#define SKIP_UNDER_WINDOWS(reason)                      \
    do {                                                \
        if (TestingWindowsBuild()) {                    \
            GTEST_SKIP() << "orvane.exe: " << (reason); \
        }                                               \
    } while (false)

// Whether the command under test has this encoder: the native build has the FFmpeg the tests link,
// orvane.exe the encoders scripts/build-win64-deps.sh configures.
bool CommandHasEncoder(const std::string& name);

// Runs the binary with these arguments (no shell); stdout is discarded.
RunResult RunOrvane(const std::vector<std::string>& args);
// Runs the binary as another user (when the test runs as root), in a child that drops to that
// user's uid and gid first. The build tree may lie where that user cannot enter (a clone in a
// private folder), so a copy of the binary runs, staged in a folder of its own that anyone may
// enter; what the arguments name must be reachable by that user too.
RunResult RunOrvaneAs(unsigned uid, const std::vector<std::string>& args);
// Starts the binary without waiting for it; returns its process id (stdout and stderr discarded).
int StartOrvane(const std::vector<std::string>& args);
// Waits for a process started by StartOrvane; returns what RunResult::status holds.
int WaitForExit(int pid);
// Starts a program found on PATH without waiting for it (standard streams to /dev/null); returns its
// process id. StopProgram kills it and waits for it.
int StartProgram(const std::vector<std::string>& argv);
void StopProgram(int pid);
// Runs a program found on PATH (no shell); stdout is discarded.
RunResult RunProgram(const std::vector<std::string>& argv);
// Debian's ffmpeg, quiet, replacing its output: writes the test inputs.
RunResult RunFfmpeg(const std::vector<std::string>& args);

std::string ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::string& bytes);

// A decoded frame as packed RGB24, converted as the tool converts it.
struct RgbFrame {
    int width = 0, height = 0;
    int64_t pts = 0;
    std::vector<uint8_t> rgb;  // stride width * 3
};
std::vector<RgbFrame> DecodeAllFrames(const std::string& path);

// What a file holds besides its pictures: container tags, chapters, and each stream's type,
// codec, disposition, tags and side data.
struct StreamInfo {
    AVMediaType type = AVMEDIA_TYPE_UNKNOWN;
    AVCodecID codec = AV_CODEC_ID_NONE;
    int disposition = 0;
    std::map<std::string, std::string> tags;
    std::map<int, std::vector<uint8_t>> side_data;  // by AVPacketSideDataType
};
struct FileInfo {
    std::map<std::string, std::string> tags;
    std::vector<std::string> chapter_titles;
    std::vector<StreamInfo> streams;
    // One letter per stream: v(ideo), a(udio), s(ubtitle), d(ata), t (attachment).
    std::string stream_types;
};
FileInfo ReadFileInfo(const std::string& path);

// The best video stream's frames exactly as decoded, in the decoder's own format.
struct DecodedVideo {
    AVPixelFormat format = AV_PIX_FMT_NONE;
    ColourTags colour;
    std::vector<FramePtr> frames;
};
DecodedVideo DecodeVideo(const std::string& path);

// Copies every packet of `in` to `out`, adding this side data to the first video stream.
void RemuxWithSideData(const std::string& in, const std::string& out,
                       const std::vector<std::pair<AVPacketSideDataType, std::vector<uint8_t>>>& side_data);

// A one-second mono WAV file: a file with no video.
void WriteWav(const std::string& path);
// File offset and size of the video packet `n` in decoding order.
std::pair<int64_t, int> VideoPacketPlace(const std::string& path, int n);
// Writes a copy of `clip` to `out` with the coded data of video packet `n` (in decoding order),
// past its first four bytes, scrambled. Returns that packet's size, 0 when the clip has no such packet.
int WriteDamagedCopy(const std::string& clip, const std::string& out, int n);
