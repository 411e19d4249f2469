/*
 * Runs the orvane command and other programs as child processes for the tests, and makes, damages
 * and reads back the media files they work on. OrvaneCommand decides what is started, and the
 * test's arguments are put behind its words. RunOrvane, RunProgram and RunFfmpeg go through Spawn,
 * which waits for the end and returns the exit status with the text of standard error. StartOrvane
 * and StartProgram return a pid at once, which has to go to WaitForExit or StopProgram later. The
 * media helpers use MediaReader where decoded pictures are wanted and libav directly where streams
 * are inspected or copied.
 */
#include "tests/cli/cli_test_support.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "cli/media/frame_converter.h"
#include "cli/media/media_reader.h"

// POSIX leaves this declaration to the program. Passing it to the spawn calls is what lets a
// variable set with setenv in a test reach the command.
extern char** environ;

namespace {
// The clips the tests write need no log lines from the encoders.
const bool kQuietLibraries = [] {
    av_log_set_level(AV_LOG_QUIET);
    return true;
}();
}  // namespace

ScratchDir::ScratchDir() {
    // mkdtemp fills in the X's in place, so this must be a writable array and not a pointer to a
    // literal.
    char pattern[] = "/tmp/orvane-test-XXXXXX";
    path = ::mkdtemp(pattern);
}

// Runs also when a failed ASSERT leaves the test early, so the folder goes in that case too.
ScratchDir::~ScratchDir() { std::filesystem::remove_all(path); }

std::vector<std::string> ScratchDir::Entries() const {
    std::vector<std::string> names;
    // Bare names, without the path; subfolders are listed but not entered. The order is whatever
    // the file system gives, so callers sort before comparing.
    for (const auto& e : std::filesystem::directory_iterator(path)) names.push_back(e.path().filename().string());
    return names;
}

namespace {

// Standard error goes to a temporary file and not a pipe, so a program that writes a lot cannot
// block on a full pipe while this waits for it. The status stays -1 when the program could not be
// started.
RunResult Spawn(const std::string& program, const std::vector<std::string>& args, bool search_path) {
    char err_name[] = "/tmp/orvane-stderr-XXXXXX";
    const int err_fd = ::mkstemp(err_name);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, err_fd, 2);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    std::vector<char*> argv;
    // argv needs writable char pointers, so the strings are copied. The copies must outlive the
    // spawn call and must not be resized once their pointers are in argv.
    std::string binary = program;
    argv.push_back(binary.data());
    std::vector<std::string> copies = args;
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    RunResult result{-1, ""};
    // posix_spawnp looks a bare name up in PATH; posix_spawn takes the program as a path as it
    // stands.
    const int spawned = search_path ? posix_spawnp(&pid, binary.c_str(), &actions, nullptr, argv.data(), environ)
                                    : posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv.data(), environ);
    if (spawned == 0) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        // An end by signal is given as 128 plus the signal's number, as shells do: SIGSEGV, 11,
        // gives 139. A crash can thus not be mistaken for one of the command's own small statuses.
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    ::close(err_fd);
    // Read by name after the child has ended, so everything it wrote is there.
    result.stderr_text = ReadFileBytes(err_name);
    ::unlink(err_name);
    return result;
}

std::map<std::string, std::string> Tags(const AVDictionary* d) {
    std::map<std::string, std::string> tags;
    // An empty key with AV_DICT_IGNORE_SUFFIX matches every entry, and passing the last entry back
    // in gives the one after it; starting from null begins at the first.
    const AVDictionaryEntry* e = nullptr;
    while ((e = av_dict_get(d, "", e, AV_DICT_IGNORE_SUFFIX))) tags[e->key] = e->value;
    return tags;
}

}  // namespace

std::vector<std::string> OrvaneCommand() {
    const char* command = std::getenv("ORVANE_COMMAND");
    // A variable that is unset or empty means the binary from the build. Otherwise it is split at
    // white space, with no quoting, so a path with a blank in it would become two words.
    if (!command || !*command) return {ORVANE_BINARY};
    std::vector<std::string> words;
    std::istringstream in(command);
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

std::string OrvaneShellCommand() {
    std::string line;
    for (const std::string& word : OrvaneCommand()) line += (line.empty() ? "" : " ") + word;
    return line;
}

bool TestingWindowsBuild() {
    const std::vector<std::string> command = OrvaneCommand();
    const std::string& last = command.back();
    // Looks at the last word because a launcher may stand before the program. The size test comes
    // first, as size() - 4 would wrap round for a shorter word.
    return last.size() > 4 && last.compare(last.size() - 4, 4, ".exe") == 0;
}

bool CommandHasEncoder(const std::string& name) {
    // The libav linked into the tests answers for a native build. It says nothing about a Windows
    // build, for which the fixed list below is used; an encoder missing from that list counts as
    // absent.
    if (!TestingWindowsBuild()) return avcodec_find_encoder_by_name(name.c_str()) != nullptr;
    static const char* const kWindowsEncoders[] = {"libx264", "libx264rgb", "ffv1",      "utvideo",   "png",      "aac",
                                                   "flac",    "pcm_s16le",  "pcm_s24le", "pcm_f32le", "mov_text", "srt",
                                                   "subrip",  "ass",        "ssa",       "webvtt"};
    for (const char* e : kWindowsEncoders)
        if (name == e) return true;
    return false;
}

namespace {

// The command's own words, then the arguments.
std::vector<std::string> CommandLine(const std::vector<std::string>& args) {
    std::vector<std::string> line = OrvaneCommand();
    line.insert(line.end(), args.begin(), args.end());
    return line;
}

}  // namespace

RunResult RunOrvane(const std::vector<std::string>& args) {
    const std::vector<std::string> line = CommandLine(args);
    // The last argument is true when the command itself has more than one word. With three
    // arguments, a command of one word gives a line of 4, not above 4, and is run by its path; one
    // of two words gives 5, and its launcher is looked up in PATH.
    return Spawn(line[0], std::vector<std::string>(line.begin() + 1, line.end()), line.size() > 1 + args.size());
}

// Runs a copy of the built binary, whatever ORVANE_COMMAND says, in a folder of its own that the
// other user can enter. The caller needs the right to change user; without it the child ends with
// 126.
RunResult RunOrvaneAs(unsigned uid, const std::vector<std::string>& args) {
    char stage_name[] = "/tmp/orvane-binary-XXXXXX";
    if (!::mkdtemp(stage_name)) return RunResult{-1, "cannot make a folder for the binary"};
    const std::filesystem::path stage = stage_name;
    std::string binary = (stage / "orvane").string();
    std::error_code copied;
    std::filesystem::copy_file(ORVANE_BINARY, binary, copied);
    // mkdtemp makes the folder for its owner only, so it has to be opened before another user can
    // run the file in it.
    if (copied || ::chmod(stage_name, 0755) != 0 || ::chmod(binary.c_str(), 0755) != 0) {
        std::filesystem::remove_all(stage);
        return RunResult{-1, "cannot stage the binary in " + stage.string()};
    }
    char err_name[] = "/tmp/orvane-stderr-XXXXXX";
    const int err_fd = ::mkstemp(err_name);
    ::fchmod(err_fd, 0666);
    // The argument list is built before the fork, so the child has only system calls left to make
    // before it becomes the command.
    std::vector<std::string> copies = args;
    std::vector<char*> argv{binary.data()};
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    RunResult result{-1, ""};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(err_fd, 2);
        const int null_fd = ::open("/dev/null", O_RDWR);
        ::dup2(null_fd, 0);
        ::dup2(null_fd, 1);
        // The group goes first, since after setuid the process would no longer have the right to
        // change it. Failures leave through _exit, so the child does not run the test program's
        // exit handlers or flush its buffers a second time.
        if (::setgid(uid) != 0 || ::setuid(uid) != 0) ::_exit(126);
        ::execv(binary.c_str(), argv.data());
        ::_exit(127);
    }
    if (pid > 0) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    ::close(err_fd);
    result.stderr_text = ReadFileBytes(err_name);
    ::unlink(err_name);
    std::filesystem::remove_all(stage);
    return result;
}

int StartOrvane(const std::vector<std::string>& args) { return StartProgram(CommandLine(args)); }

// Starts a program found through PATH and returns without waiting; its output is thrown away. The
// command needs at least one word. Returns -1 when nothing was started.
int StartProgram(const std::vector<std::string>& command) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> copies = command;
    std::vector<char*> argv;
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// The pid must come from a start that succeeded: to kill, -1 means every process the caller may
// signal. The wait afterwards collects the child, so it has really ended when this returns.
void StopProgram(int pid) {
    ::kill(pid, SIGKILL);
    WaitForExit(pid);
}

int WaitForExit(int pid) {
    int status = 0;
    // A pid can be waited for once; a second call finds no such child and returns -1.
    if (::waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

RunResult RunProgram(const std::vector<std::string>& argv) {
    // at() throws for an empty list, where [0] would be undefined.
    return Spawn(argv.at(0), std::vector<std::string>(argv.begin() + 1, argv.end()), true);
}

RunResult RunFfmpeg(const std::vector<std::string>& args) {
    // With -y ffmpeg replaces an existing file instead of asking, and with -v error the text
    // returned holds errors only.
    std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-v", "error", "-y"};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProgram(argv);
}

FileInfo ReadFileInfo(const std::string& path) {
    FileInfo info;
    AVFormatContext* format = nullptr;
    // A file that cannot be opened gives an empty FileInfo and no failure of its own.
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return info;
    avformat_find_stream_info(format, nullptr);
    info.tags = Tags(format->metadata);
    for (unsigned i = 0; i < format->nb_chapters; ++i) {
        const AVDictionaryEntry* title = av_dict_get(format->chapters[i]->metadata, "title", nullptr, 0);
        // A chapter without a title adds an empty string, so the list's indices stay those of the
        // chapters.
        info.chapter_titles.push_back(title ? title->value : "");
    }
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVStream* s = format->streams[i];
        StreamInfo stream;
        stream.type = s->codecpar->codec_type;
        stream.codec = s->codecpar->codec_id;
        stream.disposition = s->disposition;
        stream.tags = Tags(s->metadata);
        for (int k = 0; k < s->nb_side_data; ++k)
            stream.side_data[s->side_data[k].type] =
                std::vector<uint8_t>(s->side_data[k].data, s->side_data[k].data + s->side_data[k].size);
        info.streams.push_back(stream);
        // Indexed by libav's media type, which runs from video at 0 through audio, data and
        // subtitle to attachment at 4. A file with video, audio and subtitles gives "vas"; the
        // unknown type is -1 and gives a question mark.
        const char letters[] = {'v', 'a', 'd', 's', 't'};
        info.stream_types += stream.type >= 0 && stream.type <= AVMEDIA_TYPE_ATTACHMENT ? letters[stream.type] : '?';
    }
    avformat_close_input(&format);
    return info;
}

DecodedVideo DecodeVideo(const std::string& path) {
    MediaReader in(path);
    DecodedVideo video;
    // Taken from the decoder first, so a video without any frame still has a format and tags.
    video.format = in.decoder()->pix_fmt;
    video.colour = ColourTags{in.decoder()->color_range, in.decoder()->colorspace, in.decoder()->color_primaries,
                              in.decoder()->color_trc};
    FramePtr frame = NewFrame();
    while (in.NextFrame(frame.get())) {
        // The tags as the frames carry them (a decoder may learn them only from the first).
        if (video.frames.empty())
            video.colour = ColourTags{frame->color_range, frame->colorspace, frame->color_primaries, frame->color_trc};
        FramePtr kept = NewFrame();
        // Moves the reference without copying pixels and leaves the frame blank for the next read;
        // the kept frames stay in the decoder's own pixel format.
        av_frame_move_ref(kept.get(), frame.get());
        video.frames.push_back(std::move(kept));
    }
    return video;
}

// Copies all streams without encoding them again and attaches the side data to the first video
// stream. When the input cannot be opened it returns without making the output.
void RemuxWithSideData(const std::string& in_path, const std::string& out_path,
                       const std::vector<std::pair<AVPacketSideDataType, std::vector<uint8_t>>>& side_data) {
    AVFormatContext* in = nullptr;
    if (avformat_open_input(&in, in_path.c_str(), nullptr, nullptr) < 0) return;
    avformat_find_stream_info(in, nullptr);
    AVFormatContext* out = nullptr;
    avformat_alloc_output_context2(&out, nullptr, nullptr, out_path.c_str());
    bool first_video = true;
    for (unsigned i = 0; i < in->nb_streams; ++i) {
        AVStream* s = avformat_new_stream(out, nullptr);
        avcodec_parameters_copy(s->codecpar, in->streams[i]->codecpar);
        // The tag belongs to the input's container; zero lets the muxer pick one that fits the
        // output.
        s->codecpar->codec_tag = 0;
        s->time_base = in->streams[i]->time_base;
        av_dict_copy(&s->metadata, in->streams[i]->metadata, 0);
        if (first_video && s->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
            first_video = false;
            for (const auto& [type, bytes] : side_data) {
                // The buffer belongs to the stream and is freed with its context. It has to be
                // filled before the header is written, as stream side data is stored there.
                uint8_t* data = av_stream_new_side_data(s, type, bytes.size());
                std::memcpy(data, bytes.data(), bytes.size());
            }
        }
    }
    avio_open(&out->pb, out_path.c_str(), AVIO_FLAG_WRITE);
    if (avformat_write_header(out, nullptr) >= 0) {
        AVPacket* packet = av_packet_alloc();
        while (av_read_frame(in, packet) >= 0) {
            // Writing the header may change an output stream's time base, so the times are
            // converted to what the stream has now, not to the value set above.
            av_packet_rescale_ts(packet, in->streams[packet->stream_index]->time_base,
                                 out->streams[packet->stream_index]->time_base);
            packet->pos = -1;
            // Takes over the packet's data and leaves the packet blank, so the loop needs no
            // unref.
            av_interleaved_write_frame(out, packet);
        }
        av_packet_free(&packet);
        av_write_trailer(out);
    }
    // Freeing the context does not close the file, so this comes first.
    avio_closep(&out->pb);
    avformat_free_context(out);
    avformat_close_input(&in);
}

// Gives an empty string for a file that is missing as well as for an empty one.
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
        // Made anew for each frame from that frame's own size.
        FrameConverter converter(frame->width, frame->height, AV_PIX_FMT_YUV444P, ColourTags{});
        converter.ToRgb(frame.get());
        RgbFrame f;
        f.width = frame->width;
        f.height = frame->height;
        f.pts = frame->best_effort_timestamp;
        f.rgb.resize(static_cast<size_t>(f.width) * f.height * 3);
        // Copied row by row, because the converter's rows may be longer than width * 3 while those
        // of RgbFrame are packed.
        for (int y = 0; y < f.height; ++y)
            std::memcpy(&f.rgb[static_cast<size_t>(y) * f.width * 3],
                        converter.rgb() + static_cast<size_t>(y) * converter.rgb_stride(),
                        static_cast<size_t>(f.width) * 3);
        frames.push_back(std::move(f));
        av_frame_unref(frame.get());
    }
    return frames;
}

// Writes one second of mono sound, 8000 samples of 16 bits, for tests that need a file with no
// video in it.
void WriteWav(const std::string& path) {
    std::string wav = "RIFF";
    // WAV stores its numbers low byte first; shifting gives that order on any machine.
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) wav += static_cast<char>((v >> (8 * i)) & 255);
    };
    auto u16 = [&](uint16_t v) {
        for (int i = 0; i < 2; ++i) wav += static_cast<char>((v >> (8 * i)) & 255);
    };
    const uint32_t samples = 8000;
    // The size of all that follows this field: 36 bytes of header and 16000 of samples, 16036 in a
    // file of 16044.
    u32(36 + samples * 2);
    wav += "WAVEfmt ";
    u32(16);
    u16(1);
    u16(1);
    u32(8000);
    // Bytes a second, 8000 samples of 2 bytes each; the next two fields, bytes a sample and bits a
    // sample, must agree with it.
    u32(16000);
    u16(2);
    u16(16);
    wav += "data";
    u32(samples * 2);
    for (uint32_t i = 0; i < samples; ++i) u16(static_cast<uint16_t>(static_cast<int16_t>(8000 * std::sin(i * 0.3))));
    WriteFileBytes(path, wav);
}

// Finds the byte position and size of video packet n, counted from 0 in file order; packets of
// other streams do not count. A file with too few packets gives {0, 0}.
std::pair<int64_t, int> VideoPacketPlace(const std::string& path, int n) {
    MediaReader in(path);
    PacketPtr packet = NewPacket();
    for (int seen = 0; av_read_frame(in.format(), packet.get()) >= 0; av_packet_unref(packet.get()))
        if (packet->stream_index == in.video_index() && seen++ == n) return {packet->pos, packet->size};
    return {0, 0};
}

int WriteDamagedCopy(const std::string& clip, const std::string& out, int n) {
    std::string bytes = ReadFileBytes(clip);
    const std::pair<int64_t, int> picture = VideoPacketPlace(clip, n);
    // The file keeps its length and the packet its first four bytes, so positions stored elsewhere
    // in the file still hold. The new bytes depend on the position alone, so the damage is the
    // same in every run. For a packet not found the loop does nothing and 0 is returned.
    for (int64_t i = picture.first + 4; i < picture.first + picture.second; ++i)
        bytes[static_cast<size_t>(i)] = static_cast<char>((i * 7919) & 255);
    WriteFileBytes(out, bytes);
    return picture.second;
}
