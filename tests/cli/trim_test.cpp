// -ss, -t and -to: the output holds exactly the frames whose time lies in the span, each the same
// as in a whole-file output, starting from time 0, and the audio of exactly the same span.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <optional>

#include "cli/media/trim_range.h"
#include "tests/cli/cli_test_support.h"

namespace {

constexpr int kRate = 8000;  // audio samples per second
constexpr int kFps = 10;

// The audio of a file, as mono 16-bit samples.
std::vector<int16_t> AudioSamples(const ScratchDir& dir, const std::string& path) {
    const std::string raw = dir.Path("audio.raw");
    EXPECT_EQ(
        RunFfmpeg({"-i", path, "-map", "0:a:0", "-f", "s16le", "-ac", "1", "-ar", std::to_string(kRate), raw}).status,
        0);
    const std::string bytes = ReadFileBytes(raw);
    std::vector<int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

struct TrimFixture {
    TrimFixture() {
        // Three seconds at 10 frames a second, lossless, with a rising tone in 16-bit PCM: long
        // enough for a start that is reached by seeking.
        EXPECT_EQ(RunFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=10:duration=3", "-f", "lavfi", "-i",
                             "aevalsrc=sin(2*PI*(200+400*t)*t):s=8000:d=3", "-c:v", "ffv1", "-g", "5", "-c:a",
                             "pcm_s16le", clip})
                      .status,
                  0);
        EXPECT_EQ(RunOrvane({clip, "-o", whole, "-c:v", "ffv1", "-q", "--detect", "exact"}).status, 0);
        whole_frames = DecodeAllFrames(whole);
        input_audio = AudioSamples(dir, clip);
    }
    ScratchDir dir;
    std::string clip = dir.Path("clip.mkv"), whole = dir.Path("whole.mkv");
    std::vector<RgbFrame> whole_frames;
    std::vector<int16_t> input_audio;
};

struct TrimCase {
    std::vector<std::string> flags;
    int first_frame;  // of the whole output
    int frames;
    double start, end;  // the span in seconds
};

TEST(Trim, FramesAndAudioOfExactlyTheSpan) {
    TrimFixture f;
    ASSERT_EQ(f.whole_frames.size(), 30u);
    ASSERT_EQ(f.input_audio.size(), static_cast<size_t>(3 * kRate));
    const TrimCase cases[] = {
        {{"-ss", "0.3", "-to", "0.7"}, 3, 4, 0.3, 0.7},
        {{"-ss", "0.3", "-t", "0.4"}, 3, 4, 0.3, 0.7},
        {{"-t", "0.5"}, 0, 5, 0.0, 0.5},
        {{"-ss", "00:00:02.800"}, 28, 2, 2.8, 3.0},
        {{"-ss", "2.3", "-to", "2.7"}, 23, 4, 2.3, 2.7},
        {{"-ss", "1.85", "-t", "1"}, 19, 10, 1.85, 2.85},
        // Between frames: the first frame at or after the start, the last before the end.
        {{"-ss", "0.25", "-t", "0.3"}, 3, 3, 0.25, 0.55},
        {{"-ss", "0", "-to", "0.1"}, 0, 1, 0.0, 0.1},
    };
    for (const TrimCase& c : cases) {
        const std::string out = f.dir.Path("trimmed.mkv");
        std::vector<std::string> args = {f.clip, "-o", out, "-y", "-c:v", "ffv1", "-q", "--detect", "exact"};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        const std::string name = c.flags[0] + " " + c.flags[1];
        const RunResult r = RunOrvane(args);
        ASSERT_EQ(r.status, 0) << name << ": " << r.stderr_text;
        const std::vector<RgbFrame> frames = DecodeAllFrames(out);
        ASSERT_EQ(frames.size(), static_cast<size_t>(c.frames)) << name;
        for (int k = 0; k < c.frames; ++k)
            EXPECT_EQ(frames[k].rgb, f.whole_frames[c.first_frame + k].rgb) << name << " frame " << k;
        // Matroska counts in milliseconds: the first frame lies as far after 0 as after the start.
        EXPECT_EQ(frames[0].pts, std::lround(c.first_frame * 1000.0 / kFps - c.start * 1000)) << name;
        const std::vector<int16_t> audio = AudioSamples(f.dir, out);
        const size_t from = static_cast<size_t>(std::lround(c.start * kRate));
        const size_t to = static_cast<size_t>(std::lround(c.end * kRate));
        ASSERT_EQ(audio.size(), to - from) << name;
        EXPECT_TRUE(std::equal(audio.begin(), audio.end(), f.input_audio.begin() + static_cast<long>(from))) << name;
    }
}

TEST(Trim, AacIsCutWithinOneFrameAndCopiedAudioAtWholePackets) {
    TrimFixture f;
    const std::string aac = f.dir.Path("aac.mp4");
    ASSERT_EQ(RunFfmpeg({"-i", f.clip, "-c:v", "libx264", "-qp", "0", "-c:a", "aac", aac}).status, 0);
    const std::string out = f.dir.Path("trimmed.mp4");
    RunResult r = RunOrvane({aac, "-o", out, "-ss", "0.2", "-t", "0.5", "-q"});
    ASSERT_EQ(r.status, 0) << r.stderr_text;
    EXPECT_EQ(DecodeAllFrames(out).size(), 5u);
    const std::vector<int16_t> audio = AudioSamples(f.dir, out);
    // AAC codes 1024 samples a frame: the last one is filled up with silence.
    EXPECT_GE(audio.size(), static_cast<size_t>(kRate / 2));
    EXPECT_LT(audio.size(), static_cast<size_t>(kRate / 2 + 1024));

    r = RunOrvane({aac, "-o", f.dir.Path("copied.mp4"), "-ss", "0.2", "-t", "0.5", "-c:a", "copy"});
    ASSERT_EQ(r.status, 0) << r.stderr_text;
    EXPECT_NE(r.stderr_text.find("cut at whole packets"), std::string::npos) << r.stderr_text;
    const size_t copied = AudioSamples(f.dir, f.dir.Path("copied.mp4")).size();
    EXPECT_GT(copied, static_cast<size_t>(kRate / 2 - 2048));
    EXPECT_LT(copied, static_cast<size_t>(kRate / 2 + 2048));
}

// The frames a span holds, as the progress line counts them ahead: the same as the cases above.
TEST(Trim, FramesInASpan) {
    struct Case {
        std::optional<int64_t> start, duration, end;
        int64_t frames;
    };
    const Case cases[] = {
        {300'000, std::nullopt, 700'000, 4},
        {std::nullopt, 500'000, std::nullopt, 5},
        {2'800'000, std::nullopt, std::nullopt, 2},
        {250'000, 300'000, std::nullopt, 3},
        {1'850'000, 1'000'000, std::nullopt, 10},
        {5'000'000, std::nullopt, std::nullopt, 0},
        {std::nullopt, std::nullopt, std::nullopt, 30},
    };
    for (const Case& c : cases) {
        OutputChoice choice;
        choice.start = c.start;
        choice.duration = c.duration;
        choice.end = c.end;
        EXPECT_EQ(TrimRange(choice, 0).FramesIn(30, AVRational{10, 1}), c.frames) << c.start.value_or(0);
    }
}

TEST(Trim, ASpanPastTheEndHoldsNoFrame) {
    TrimFixture f;
    const std::string out = f.dir.Path("none.mkv");
    const RunResult r = RunOrvane({f.clip, "-o", out, "-ss", "5", "-q"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.stderr_text.find("no video frame in the span"), std::string::npos) << r.stderr_text;
    for (const std::string& entry : f.dir.Entries()) EXPECT_EQ(entry.find("none"), std::string::npos) << entry;
}

}  // namespace
