// What orvane.exe does as a Windows program: names in any script, backslashes and drive letters,
// paths past MAX_PATH, targets Windows does not let a program replace, files dropped on the
// program, and output byte for byte the native build's. These run only against orvane.exe
// (`make test-win64`, in wine); the native build is the reference they compare with.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "cli/sample_clip.h"
#include "tests/cli/cli_test_support.h"

namespace {

#define ONLY_UNDER_WINDOWS()                                                              \
    do {                                                                                  \
        if (!TestingWindowsBuild()) {                                                     \
            GTEST_SKIP() << "tests of Windows' own behaviour; make test-win64 runs them"; \
        }                                                                                 \
    } while (false)

int Lines(const std::string& text) { return static_cast<int>(std::count(text.begin(), text.end(), '\n')); }

// The path as a Windows program names it: wine's drive Z: is the Linux root.
std::string WindowsPath(const std::string& linux_path) {
    std::string path = "Z:" + linux_path;
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

// Whether two files hold the same bytes; otherwise their sizes and the first offset they differ at
// (a file's bytes compared as strings would be printed and diffed whole).
testing::AssertionResult SameBytes(const std::string& a, const std::string& b) {
    const std::string x = ReadFileBytes(a), y = ReadFileBytes(b);
    if (x == y) return testing::AssertionSuccess();
    size_t at = 0;
    while (at < x.size() && at < y.size() && x[at] == y[at]) ++at;
    return testing::AssertionFailure() << a << " (" << x.size() << " bytes) and " << b << " (" << y.size()
                                       << " bytes) differ from byte " << at;
}

// The native build, the reference.
RunResult RunNative(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {ORVANE_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProgram(argv);
}

// The wine command that runs orvane.exe, running another program instead.
std::vector<std::string> WineRunning(const std::string& program) {
    std::vector<std::string> command = OrvaneCommand();
    command.back() = program;
    return command;
}

std::string ProgramFolder() { return std::filesystem::path(OrvaneCommand().back()).parent_path().string(); }

// The native build's masked sample, which every Windows run here must match byte for byte.
struct Reference {
    std::string clip, masked;
};
Reference MaskedSample(const ScratchDir& dir, const std::vector<std::string>& settings = {}) {
    Reference r{dir.Path("ref-in.mp4"), dir.Path("ref-out.mp4")};
    WriteSampleClip(r.clip, true, 640, 360, 20);
    std::vector<std::string> args = {r.clip, "-o", r.masked, "-q", "-y"};
    args.insert(args.end(), settings.begin(), settings.end());
    EXPECT_EQ(RunNative(args).status, 0);
    return r;
}

}  // namespace

// The masked output of the sample and of a 4:2:0 clip that Debian's ffmpeg encoded from it, the
// sample itself and a preview: the same bytes as the native build's.
TEST(WindowsBuild, OutputIsTheNativeBuildsByteForByte) {
    ONLY_UNDER_WINDOWS();
    ScratchDir dir;
    ASSERT_EQ(RunNative({"sample", dir.Path("native-sample.mp4"), "-q"}).status, 0);
    ASSERT_EQ(RunOrvane({"sample", dir.Path("sample.mp4"), "-q"}).status, 0);
    EXPECT_TRUE(SameBytes(dir.Path("sample.mp4"), dir.Path("native-sample.mp4")));
    // Scaled and encoded again by another encoder: letters drift as in a recording.
    ASSERT_EQ(RunFfmpeg({"-i", dir.Path("sample.mp4"), "-vf", "scale=1600:900", "-c:v", "libx264", "-crf", "20",
                         "-pix_fmt", "yuv420p", "-c:a", "copy", dir.Path("recorded.mp4")})
                  .status,
              0);
    const struct {
        const char* input;
        std::vector<std::string> options;
    } cases[] = {
        {"sample.mp4", {}},
        {"sample.mp4", {"--settings", "170,595,853,496,1,3,1,16,16", "--temporal", "0"}},
        {"recorded.mp4", {"--layout-from", "1280x720"}},
        {"recorded.mp4", {"--detect", "exact", "--luma-tolerance", "40", "--chroma-tolerance", "40", "-c:v", "ffv1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input + (c.options.empty() ? "" : " " + c.options[0]));
        // Matroska files carry a random segment UID; AVI and MP4 are the same bytes from run to run.
        const std::string out = dir.Path(c.options.size() > 4 ? "out.avi" : "out.mp4");
        std::vector<std::string> args = {dir.Path(c.input), "-o", out, "-q", "-y"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        std::vector<std::string> native_args = args;
        native_args[2] = dir.Path("native-" + std::filesystem::path(out).filename().string());
        ASSERT_EQ(RunNative(native_args).status, 0);
        const RunResult run = RunOrvane(args);
        ASSERT_EQ(run.status, 0) << run.stderr_text;
        EXPECT_TRUE(SameBytes(out, native_args[2]));
    }
    ASSERT_EQ(RunNative({dir.Path("recorded.mp4"), "--preview", dir.Path("native.png"), "--at", "1", "-q"}).status, 0);
    ASSERT_EQ(RunOrvane({dir.Path("recorded.mp4"), "--preview", dir.Path("p.png"), "--at", "1", "-q"}).status, 0);
    EXPECT_TRUE(SameBytes(dir.Path("p.png"), dir.Path("native.png")));
}

// AV1, which OBS records, is read through libdav1d: every frame of an AV1 recording is masked, and
// the output is the native build's byte for byte (AV1 decoding is exact, so any decoder gives the
// same pictures).
TEST(WindowsBuild, Av1RecordingsAreMaskedFrameForFrame) {
    ONLY_UNDER_WINDOWS();
    if (avcodec_find_encoder_by_name("libaom-av1") == nullptr)
        GTEST_SKIP() << "Debian's FFmpeg has no libaom-av1 encoder to write the AV1 recording with";
    ScratchDir dir;
    ASSERT_EQ(RunNative({"sample", dir.Path("sample.mp4"), "-q"}).status, 0);
    const RunResult encode = RunFfmpeg({"-i", dir.Path("sample.mp4"), "-c:v", "libaom-av1", "-cpu-used", "8", "-crf",
                                        "30", "-pix_fmt", "yuv420p", "-c:a", "copy", dir.Path("recorded.mkv")});
    ASSERT_EQ(encode.status, 0) << encode.stderr_text;
    ASSERT_EQ(ReadFileInfo(dir.Path("recorded.mkv")).streams.at(0).codec, AV_CODEC_ID_AV1);
    const size_t frames = DecodeAllFrames(dir.Path("recorded.mkv")).size();
    ASSERT_GT(frames, 0u);

    const RunResult run = RunOrvane({dir.Path("recorded.mkv"), "-o", dir.Path("masked.mp4"), "-q", "-y"});
    ASSERT_EQ(run.status, 0) << run.stderr_text;
    EXPECT_EQ(DecodeAllFrames(dir.Path("masked.mp4")).size(), frames);
    ASSERT_EQ(RunNative({dir.Path("recorded.mkv"), "-o", dir.Path("native.mp4"), "-q", "-y"}).status, 0);
    EXPECT_TRUE(SameBytes(dir.Path("masked.mp4"), dir.Path("native.mp4")));
}

// Arguments arrive as UTF-16 and every file is opened by its wide name: Japanese, accented and
// astral-plane names, spaces, backslashes and drive letters, a relative name.
TEST(WindowsBuild, NamesInAnyScriptAndWindowsSpellingsOfPaths) {
    ONLY_UNDER_WINDOWS();
    ScratchDir dir;
    const Reference ref = MaskedSample(dir);
    const struct {
        const char* input;
        const char* output;
        bool windows_spelling;
    } cases[] = {
        {"録画 テスト.mp4", "マスク済み 名前.mp4", true},
        {"Ärger é ñ.mp4", "çà.mp4", false},
        {"😀 clip.mp4", "出力 😀.mp4", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        std::filesystem::copy_file(ref.clip, dir.Path(c.input));
        const auto spelled = [&](const std::string& name) {
            return c.windows_spelling ? WindowsPath(dir.Path(name)) : dir.Path(name);
        };
        const RunResult run = RunOrvane({spelled(c.input), "-o", spelled(c.output), "--preview",
                                         spelled(std::string(c.output) + ".png"), "--at", "0.5"});
        ASSERT_EQ(run.status, 0) << run.stderr_text;
        EXPECT_TRUE(SameBytes(dir.Path(c.output), ref.masked));
        EXPECT_TRUE(std::filesystem::exists(dir.Path(std::string(c.output) + ".png")));
        // The summary names the file as it was given.
        EXPECT_NE(run.stderr_text.find(spelled(c.output)), std::string::npos) << run.stderr_text;
        // An error names it too.
        const RunResult refused = RunOrvane({spelled(c.input), "-o", spelled(c.output)});
        EXPECT_EQ(refused.status, 1);
        EXPECT_NE(refused.stderr_text.find(spelled(c.output) + ": already exists"), std::string::npos)
            << refused.stderr_text;
    }
    // Relative to the current folder, which wine starts in as the Linux one.
    const std::vector<std::string> relative = {
        "sh", "-c", "cd " + dir.path + " && " + OrvaneShellCommand() + " ref-in.mp4 -o .\\\\relative.mp4 -q"};
    ASSERT_EQ(RunProgram(relative).status, 0);
    EXPECT_TRUE(SameBytes(dir.Path("relative.mp4"), ref.masked));
}

// Past MAX_PATH (260 characters), the input, the output, its temporary file and a preview.
TEST(WindowsBuild, PathsLongerThanMaxPath) {
    ONLY_UNDER_WINDOWS();
    ScratchDir dir;
    const Reference ref = MaskedSample(dir);
    std::string folder = dir.path;
    for (int i = 0; i < 5; ++i) folder += "/" + std::string(60, static_cast<char>('a' + i));
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(ref.clip, folder + "/in.mp4");
    const std::string out = WindowsPath(folder + "/" + std::string(40, 'o') + ".mp4");
    ASSERT_GT(out.size(), 300u);
    const RunResult run =
        RunOrvane({WindowsPath(folder + "/in.mp4"), "-o", out, "--preview", WindowsPath(folder + "/p.png"), "-q"});
    ASSERT_EQ(run.status, 0) << run.stderr_text;
    EXPECT_TRUE(SameBytes(folder + "/" + std::string(40, 'o') + ".mp4", ref.masked));
    EXPECT_TRUE(std::filesystem::exists(folder + "/p.png"));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 3);
}

// With -y, a target Windows does not let a program replace gets one line, keeps its bytes, and
// no temporary file stays: read-only, hidden (CreateFile with CREATE_ALWAYS fails on a hidden
// file), and held open by another program without sharing its deletion.
TEST(WindowsBuild, TargetsWindowsKeepsFromBeingReplacedAreRefusedWithOneLine) {
    ONLY_UNDER_WINDOWS();
    ScratchDir dir;
    const Reference ref = MaskedSample(dir);
    const std::string hold_file = ProgramFolder() + "/orvane_hold_file.exe";
    ASSERT_TRUE(std::filesystem::exists(hold_file)) << hold_file;
    const struct {
        const char* name;
        const char* said;
    } cases[] = {
        {"read-only.mp4", "cannot replace it: it is read-only"},
        {"hidden.mp4", "cannot replace it: Windows does not let a program write over a hidden file"},
        {"held.mp4", "cannot replace it: another program has it open"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string target = dir.Path(c.name);
        WriteFileBytes(target, "an earlier file");
        int holder = -1;
        if (std::string(c.name) == "read-only.mp4") ::chmod(target.c_str(), 0444);
        if (std::string(c.name) == "hidden.mp4") {
            std::vector<std::string> attrib = WineRunning("attrib");
            attrib.insert(attrib.end(), {"+h", WindowsPath(target)});
            ASSERT_EQ(RunProgram(attrib).status, 0);
        }
        if (std::string(c.name) == "held.mp4") {
            std::vector<std::string> hold = WineRunning(hold_file);
            hold.insert(hold.end(), {WindowsPath(target), "20"});
            holder = StartProgram(hold);
            for (int i = 0; i < 300 && !std::filesystem::exists(target + ".held"); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            ASSERT_TRUE(std::filesystem::exists(target + ".held"));
        }
        const RunResult run = RunOrvane({ref.clip, "-o", target, "-y"});
        if (holder > 0) {
            StopProgram(holder);
            std::filesystem::remove(target + ".held");
        }
        EXPECT_EQ(run.status, 1) << run.stderr_text;
        EXPECT_EQ(Lines(run.stderr_text), 1) << run.stderr_text;
        EXPECT_NE(run.stderr_text.find(target + ": " + c.said), std::string::npos) << run.stderr_text;
        EXPECT_EQ(ReadFileBytes(target), "an earlier file");
        for (const std::string& name : dir.Entries()) EXPECT_EQ(name.find(".orvane-"), std::string::npos) << name;
    }
}

// Files dropped on the program (its only arguments are their names): each is masked into
// NAME.masked.mp4 beside it with the defaults, a masked file already there is kept, and the
// summary says which settings were used and from where.
TEST(WindowsBuild, DroppedFilesAreEachMaskedBesideThem) {
    ONLY_UNDER_WINDOWS();
    ASSERT_FALSE(std::filesystem::exists(ProgramFolder() + "/orvane-settings.txt"));
    ScratchDir dir;
    const Reference ref = MaskedSample(dir);
    std::filesystem::copy_file(ref.clip, dir.Path("first.mp4"));
    std::filesystem::copy_file(ref.clip, dir.Path("録画.mov"));
    WriteFileBytes(dir.Path("録画.masked.mp4"), "kept");
    const RunResult run = RunOrvane({WindowsPath(dir.Path("first.mp4")), WindowsPath(dir.Path("録画.mov"))});
    ASSERT_EQ(run.status, 0) << run.stderr_text;
    EXPECT_TRUE(SameBytes(dir.Path("first.masked.mp4"), ref.masked));
    EXPECT_TRUE(SameBytes(dir.Path("録画.masked (2).mp4"), ref.masked));
    EXPECT_EQ(ReadFileBytes(dir.Path("録画.masked.mp4")), "kept");
    EXPECT_NE(run.stderr_text.find("[2/2] " + WindowsPath(dir.Path("録画.mov")) + " -> " +
                                   WindowsPath(dir.Path("録画.masked (2).mp4"))),
              std::string::npos)
        << run.stderr_text;
    EXPECT_NE(run.stderr_text.find("masked 2 of 2 files; settings 170,595,853,496,3,1,2,0,0 (the defaults: no "
                                   "orvane-settings.txt beside orvane.exe)"),
              std::string::npos)
        << run.stderr_text;

    // One that is not a video: said, the others still masked, the status the failure's.
    WriteFileBytes(dir.Path("notes.txt"), "not a video");
    const RunResult mixed = RunOrvane({WindowsPath(dir.Path("notes.txt")), WindowsPath(dir.Path("first.mp4"))});
    EXPECT_EQ(mixed.status, 1) << mixed.stderr_text;
    EXPECT_NE(mixed.stderr_text.find("masked 1 of 2 files"), std::string::npos) << mixed.stderr_text;
    EXPECT_TRUE(SameBytes(dir.Path("first.masked (2).mp4"), ref.masked));
    EXPECT_FALSE(std::filesystem::exists(dir.Path("notes.masked.mp4")));
}

// orvane-settings.txt beside the program: its line is used for dropped files and named in the
// summary; a line --settings would refuse stops the run before anything is written.
TEST(WindowsBuild, SettingsFileBesideTheProgram) {
    ONLY_UNDER_WINDOWS();
    ScratchDir dir;
    const std::string settings = "170,595,853,496,1,5,3,24,24";
    const Reference ref = MaskedSample(dir, {"--settings", settings});
    std::filesystem::create_directory(dir.Path("program"));
    const std::string program = dir.Path("program/orvane.exe");
    std::filesystem::copy_file(OrvaneCommand().back(), program);
    const std::string settings_file = dir.Path("program/orvane-settings.txt");
    WriteFileBytes(settings_file, "\xEF\xBB\xBF# copied from the page\r\n" + settings + "\r\n");
    std::filesystem::copy_file(ref.clip, dir.Path("clip.mp4"));
    std::vector<std::string> drop = WineRunning(program);
    drop.push_back(WindowsPath(dir.Path("clip.mp4")));
    const RunResult run = RunProgram(drop);
    ASSERT_EQ(run.status, 0) << run.stderr_text;
    EXPECT_TRUE(SameBytes(dir.Path("clip.masked.mp4"), ref.masked));
    EXPECT_NE(run.stderr_text.find("settings " + settings + " (from " + WindowsPath(settings_file) + ")"),
              std::string::npos)
        << run.stderr_text;

    WriteFileBytes(settings_file, "170,595,853,496,7,5,3,24,24\n");
    const RunResult refused = RunProgram(drop);
    EXPECT_EQ(refused.status, 2) << refused.stderr_text;
    EXPECT_EQ(Lines(refused.stderr_text), 1) << refused.stderr_text;
    EXPECT_EQ(refused.stderr_text.find("orvane: " + WindowsPath(settings_file) + ": "), 0u) << refused.stderr_text;
    EXPECT_FALSE(std::filesystem::exists(dir.Path("clip.masked (2).mp4")));
}
