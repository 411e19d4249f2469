// Damaged and unusual inputs and outputs, each in a small fixture: each works, or is refused with
// one line and leaves nothing behind.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>

#include "cli/media/ffmpeg.h"
#include "tests/cli/cli_test_support.h"

namespace {

// Ten 64x48 frames: one second at 10 frames a second. The checks that expect 10 frames rest on
// this, so a change of rate or duration here must be carried into them.
const std::vector<std::string> kPicture = {"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=10:duration=1"};
// Given after kPicture it is ffmpeg's second input, which supplies the sound of a clip that needs
// both.
const std::vector<std::string> kTone = {"-f", "lavfi", "-i", "sine=frequency=300:sample_rate=8000:duration=1"};

// The first list is taken by value, so shared lists such as kPicture stay as they are. Order is
// kept, which matters to ffmpeg: nested calls put the inputs first, then the encoding options,
// then the output path they apply to.
std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// True for a folder as well as a file; a stat that fails for whatever reason counts as absent.
bool Exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// Whether only the named entries are in the folder (no output, no temporary file left).
std::string UnexpectedEntries(const ScratchDir& dir, const std::vector<std::string>& expected) {
    // The result is the extra names, each followed by a space, so an empty string means nothing
    // unexpected and a failed comparison prints the culprits. An expected name that is missing is
    // not reported, which is why the test asks Exists for the output separately.
    std::string extra;
    for (const std::string& e : dir.Entries())
        if (std::find(expected.begin(), expected.end(), e) == expected.end()) extra += e + " ";
    return extra;
}

// Redirections and pipes need a real shell. The exit status is dropped, so callers have to judge a
// run by the file it wrote.
std::string Shell(const std::string& command) { return RunProgram({"sh", "-c", command}).stderr_text; }

// One row of the table. make runs before the folder is listed, so whatever it writes, helper files
// included, counts as already there.
struct InputCase {
    const char* name;
    // Writes the input into the folder; returns its path.
    std::function<std::string(const ScratchDir&)> make;
    std::vector<std::string> args;  // after the input; OUT stands for the output's path
    // A bare file name, not a path: it is also compared with the folder's entries.
    const char* output;             // the output's name
    // Also selects the checks: 0 leads to those of the output, anything else to the single line on
    // stderr and the unchanged folder.
    int status;
    // Pieces of text that may come in any order; an empty list asks nothing of stderr.
    std::vector<std::string> said;  // each on stderr
    // Checks the output (when the status is 0).
    std::function<void(const std::string& out)> check;
};

// With an empty encode list ffmpeg picks the coders from the extension of the name. A failed
// encode is recorded but does not stop the case, so the path is returned either way.
std::string Clip(const ScratchDir& dir, const std::string& name, const std::vector<std::string>& encode) {
    const std::string path = dir.Path(name);
    EXPECT_EQ(RunFfmpeg(Join(Join(kPicture, encode), {path})).status, 0) << name;
    return path;
}

// The first part of a two-second clip, as a copy cut short.
std::string CutShort(const ScratchDir& dir, const std::string& name, const std::vector<std::string>& encode) {
    // The whole clip keeps the extension of the short one, since ffmpeg chooses the container by
    // it: short.mp4 is cut from whole.mp4. Both files stay in the folder.
    const std::string from = dir.Path("whole." + name.substr(name.rfind('.') + 1));
    EXPECT_EQ(
        RunFfmpeg(Join(Join({"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=10:duration=2"}, encode), {from})).status,
        0);
    const std::string bytes = ReadFileBytes(from);
    // Keeps six tenths of the bytes. Multiplying first avoids losing the remainder: 1009 bytes
    // give 605, while dividing first would give 600.
    WriteFileBytes(dir.Path(name), bytes.substr(0, bytes.size() * 6 / 10));
    return dir.Path(name);
}

// A 63 x 47 clip in 4:2:0, which only a lossless coder keeps at that size.
std::string OddSizedClip(const ScratchDir& dir) {
    const std::string path = dir.Path("odd.mkv");
    // 0.3 seconds at 10 frames a second make the 3 frames the check counts.
    EXPECT_EQ(RunFfmpeg({"-f", "lavfi", "-i", "testsrc=size=63x47:rate=10:duration=0.3", "-pix_fmt", "yuv420p", "-c:v",
                         "ffv1", path})
                  .status,
              0);
    return path;
}

void HasFrames(const std::string& out, size_t frames) { EXPECT_EQ(DecodeAllFrames(out).size(), frames) << out; }

TEST(UnusualInputs, EachWorksOrIsRefusedWithOneLine) {
    // A keyframe at least every 5 frames limits how far damage spreads, since decoding starts
    // afresh there. Without B-frames the packets lie in display order, so a cut file loses its
    // last frames and not some in between.
    const std::vector<std::string> h264_gop5 = {"-c:v", "libx264", "-g", "5", "-bf", "0", "-pix_fmt", "yuv420p"};
    const InputCase cases[] = {
        {"damaged frame, stopped",
         [&](const ScratchDir& d) {
             const std::string clip = Clip(d, "clip.mp4", h264_gop5);
             EXPECT_GT(WriteDamagedCopy(clip, d.Path("damaged.mp4"), 4), 8);
             return d.Path("damaged.mp4");
         },
         {},
         "out.mp4",
         1,
         {"frame", "--ignore-errors"},
         nullptr},
        {"damaged frame, concealed",
         [&](const ScratchDir& d) {
             const std::string clip = Clip(d, "clip.mp4", h264_gop5);
             EXPECT_GT(WriteDamagedCopy(clip, d.Path("damaged.mp4"), 4), 8);
             return d.Path("damaged.mp4");
         },
         {"--ignore-errors"},
         "out.mp4",
         0,
         {"concealed"},
         [](const std::string& out) { EXPECT_GE(DecodeAllFrames(out).size(), 9u); }},
        {"Matroska cut short",
         [&](const ScratchDir& d) { return CutShort(d, "short.mkv", h264_gop5); },
         {},
         "out.mkv",
         0,
         {"the video ends at 00:00:00.", "of the 20 it announces", "cut short"},
         [](const std::string& out) {
             // Where the cut falls among the frames depends on the sizes the encoder produced, so
             // only the bounds are fixed: some frames, but fewer than the 20 of two seconds.
             const size_t n = DecodeAllFrames(out).size();
             EXPECT_GT(n, 0u);
             EXPECT_LT(n, 20u);
         }},
        {"MP4 cut short, stopped",
         [&](const ScratchDir& d) {
             // faststart moves the MP4 index ahead of the media data. At its usual place at the
             // end it would be cut off, and the file could not be opened at all, instead of ending
             // early.
             return CutShort(d, "short.mp4", Join(h264_gop5, {"-movflags", "+faststart"}));
         },
         {},
         "out.mp4",
         1,
         {"cut short", "video data ends after", "--ignore-errors"},
         nullptr},
        {"MP4 cut short, kept as far as it goes",
         [&](const ScratchDir& d) {
             return CutShort(d, "short.mp4", Join(h264_gop5, {"-movflags", "+faststart"}));
         },
         {"--ignore-errors"},
         "out.mp4",
         0,
         {"the video ends at", "of the 20 it announces"},
         [](const std::string& out) { EXPECT_GT(DecodeAllFrames(out).size(), 0u); }},
        {"odd size in 4:2:0",
         OddSizedClip,
         {},
         "out.mp4",
         0,
         {"63x47 is odd-sized", "yuv444p"},
         [](const std::string& out) {
             // 4:2:0 halves the colour planes in both directions, which 63x47 does not divide
             // into; 4:4:4 keeps them at full size. The decoded frames show both the format and
             // that no row or column was added or dropped.
             const DecodedVideo v = DecodeVideo(out);
             // Guards frames[0] below. A failed ASSERT in a check leaves only the lambda, so the
             // loop goes on with its next steps.
             ASSERT_EQ(v.frames.size(), 3u);
             EXPECT_EQ(v.format, AV_PIX_FMT_YUV444P);
             EXPECT_EQ(v.frames[0]->width, 63);
             EXPECT_EQ(v.frames[0]->height, 47);
         }},
        {"odd size, 4:2:0 asked for",
         OddSizedClip,
         {"-pix_fmt", "yuv420p"},
         "out.mp4",
         2,
         {"-pix_fmt", "even", "63x47"},
         nullptr},
        {"raw H.264 stream",
         [&](const ScratchDir& d) {
             // A bare stream has no container to hold timestamps, so the check looks at the
             // spacing of the output's frames as well as their number.
             return Clip(d, "raw.h264", {"-c:v", "libx264", "-f", "h264"});
         },
         {},
         "out.mp4",
         0,
         {},
         [](const std::string& out) {
             const std::vector<RgbFrame> frames = DecodeAllFrames(out);
             ASSERT_EQ(frames.size(), 10u);
             // Each gap is compared with the first one: times 0, 100, 200 pass, 0, 100, 250 fail
             // at index 2. Equal times throughout would pass too, with gaps of 0, so the line
             // after the loop requires the first gap to be positive.
             for (size_t i = 2; i < frames.size(); ++i)
                 EXPECT_EQ(frames[i].pts - frames[i - 1].pts, frames[1].pts - frames[0].pts) << i;
             EXPECT_GT(frames[1].pts, frames[0].pts);
         }},
        {"raw HEVC stream",
         [&](const ScratchDir& d) {
             return Clip(d, "raw.hevc", {"-c:v", "libx265", "-x265-params", "log-level=error", "-f", "hevc"});
         },
         {},
         "out.mkv",
         0,
         {},
         [](const std::string& out) { HasFrames(out, 10); }},
        {"AAC into MPEG-TS",
         [&](const ScratchDir& d) {
             const std::string path = d.Path("clip.mp4");
             EXPECT_EQ(RunFfmpeg(Join(Join(kPicture, kTone), {"-c:a", "aac", path})).status, 0);
             return path;
         },
         {},
         "out.ts",
         0,
         {},
         [](const std::string& out) {
             const FileInfo info = ReadFileInfo(out);
             EXPECT_EQ(info.stream_types, "va");
             // Must hold before index 1 is read.
             ASSERT_EQ(info.streams.size(), 2u);
             EXPECT_EQ(info.streams[1].codec, AV_CODEC_ID_AAC);
         }},
        {"audio with a cover picture",
         [](const ScratchDir& d) {
             // The attached_pic disposition marks the single PNG frame as cover art: the file has
             // a video stream, yet no video to mask.
             const std::string path = d.Path("song.m4a");
             EXPECT_EQ(RunFfmpeg({"-f",
                                  "lavfi",
                                  "-i",
                                  "sine=duration=0.5",
                                  "-f",
                                  "lavfi",
                                  "-i",
                                  "color=red:size=32x32:duration=0.1",
                                  "-map",
                                  "0",
                                  "-map",
                                  "1",
                                  "-frames:v",
                                  "1",
                                  "-c:a",
                                  "aac",
                                  "-c:v",
                                  "png",
                                  "-disposition:v",
                                  "attached_pic",
                                  path})
                           .status,
                       0);
             return path;
         },
         {},
         "out.mp4",
         1,
         {"has no video, only a cover picture"},
         nullptr},
        {"numbered pictures",
         [](const ScratchDir& d) {
             EXPECT_EQ(
                 RunFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=10:duration=0.5", d.Path("shot%03d.png")})
                     .status,
                 0);
             // The pattern itself is the input; no file has that name. Half a second at 10 frames
             // a second gives the five pictures it stands for.
             return d.Path("shot%03d.png");
         },
         {},
         "out.mkv",
         0,
         {},
         [](const std::string& out) { HasFrames(out, 5); }},
        {"numbered pictures out",
         [&](const ScratchDir& d) { return Clip(d, "clip.mp4", {}); },
         {},
         "out%03d.png",
         2,
         {"a video gives a video"},
         nullptr},
        {"output name of 250 characters",
         [&](const ScratchDir& d) { return Clip(d, "clip.mp4", {}); },
         {},
         "nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn"
         "nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn"
         "nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn.mp4",
         0,
         {},
         [](const std::string& out) { HasFrames(out, 10); }},
        {"output name without extension",
         [&](const ScratchDir& d) { return Clip(d, "clip.mp4", {}); },
         {},
         "masked",
         2,
         {"no extension", "-f"},
         nullptr},
        {"output name without extension, -f given",
         [&](const ScratchDir& d) { return Clip(d, "clip.mp4", {}); },
         {"-f", "matroska"},
         "masked",
         0,
         {},
         [](const std::string& out) { HasFrames(out, 10); }},
        {"existing output with -n",
         [&](const ScratchDir& d) {
             // Written before the folder is listed, so the refused run must leave this name and
             // add no other.
             WriteFileBytes(d.Path("out.mkv"), "kept");
             return Clip(d, "clip.mp4", {});
         },
         {"-n"},
         "out.mkv",
         1,
         {"already exists"},
         nullptr},
    };
    for (const InputCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh folder for each case, so rows can reuse names such as clip.mp4 and out.mp4.
        ScratchDir dir;
        const std::string input = c.make(dir);
        // Has to come after make and before the run: the difference from this list is what the run
        // left behind.
        const std::vector<std::string> before = dir.Entries();
        const std::string out = dir.Path(c.output);
        // Even with -q the texts in said are expected, also in runs that succeed with a warning.
        const RunResult r = RunOrvane(Join({input, "-o", out, "-q"}, c.args));
        EXPECT_EQ(r.status, c.status) << r.stderr_text;
        for (const std::string& part : c.said)
            EXPECT_NE(r.stderr_text.find(part), std::string::npos)
                << "'" << part << "' missing from: " << r.stderr_text;
        if (c.status == 0) {
            // A failure here ends the whole test, and the remaining cases do not run.
            ASSERT_TRUE(Exists(out));
            if (c.check) c.check(out);
        } else {
            // The first newline must be the last character: in "ab\n" it is at 2 and the size is
            // 3, while "a\nb\n" has it at 1 with a size of 4.
            EXPECT_EQ(r.stderr_text.find('\n'), r.stderr_text.size() - 1) << "one line: " << r.stderr_text;
            EXPECT_EQ(UnexpectedEntries(dir, before), "");
        }
        if (c.status == 0) {
            std::vector<std::string> expected = before;
            expected.push_back(c.output);
            EXPECT_EQ(UnexpectedEntries(dir, expected), "") << "a temporary file left behind";
        }
    }
}

TEST(UnusualInputs, StandardInputAndOutput) {
    ScratchDir dir;
    const std::string clip = Clip(dir, "clip.mkv", {});
    const std::string orvane = OrvaneShellCommand();
    Shell(orvane + " - -o " + dir.Path("from_pipe.mkv") + " -q < " + clip);
    HasFrames(dir.Path("from_pipe.mkv"), 10);
    for (const char* container : {"matroska", "mp4"}) {
        const std::string out = dir.Path(std::string("to_pipe.") + container);
        // Going through cat makes standard output a true pipe, which cannot be rewound; redirected
        // straight to a file it could be. The container's name serves both as the -f value and as
        // the file's extension.
        Shell(orvane + " " + clip + " -o - -f " + container + " -q | cat > " + out);
        HasFrames(out, 10);
    }
    // "-" has no extension to tell the container, so without -f the run is refused with status 2,
    // like an output name without one.
    const RunResult refused = RunOrvane({clip, "-o", "-", "-q"});
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.stderr_text.find("-f"), std::string::npos) << refused.stderr_text;
}

TEST(UnusualInputs, SampleIntoAPictureNameIsRefused) {
    ScratchDir dir;
    const RunResult r = RunOrvane({"sample", dir.Path("x.png")});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.stderr_text.find("names a picture"), std::string::npos) << r.stderr_text;
    // Nothing was put into the folder beforehand, so it must still be empty after the refusal.
    EXPECT_TRUE(dir.Entries().empty());
}

}  // namespace
