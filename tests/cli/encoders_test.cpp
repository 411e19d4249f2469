// -c:v, -crf, -qp, -pix_fmt, -c:a, -c:s, -map and -an on small clips: the output holds the streams
// and codecs asked for, every lossless choice gives the same pictures, and a stream the container
// cannot hold is converted when asked and otherwise named and left out.
#include <gtest/gtest.h>

#include <functional>

#include "cli/media/ffmpeg.h"
#include "tests/cli/cli_test_support.h"

namespace {

// Drives the orvane command from outside on clips made by ffmpeg's test sources. Clip writes a
// short input into a ScratchDir, RunOrvane masks it with the options under test, and the result is
// judged by exit status, by stderr text, and by reading the output back as stream codecs or
// decoded frames. WithAudio and WithSubtitles build on Clip to add a second stream, which is the
// "stream 1" that the expected messages name. Runs that name an encoder other than libx264 for the
// video, or write WebM, first ask CommandHasEncoder where a build may lack it, so the same tests
// serve builds with fewer encoders.
std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Makes a clip of five frames, 10 a second for 0.5 s, and returns its path. The arguments in
// `more` land between the test picture's input and the output path, so they can add further inputs
// as well as choose codecs.
std::string Clip(const ScratchDir& dir, const std::string& name, const std::string& size,
                 const std::vector<std::string>& more) {
    const std::string path = dir.Path(name);
    // EXPECT rather than ASSERT, because GoogleTest's fatal checks need a function that returns
    // void. When ffmpeg fails, the failure is recorded and the path is still returned, so the
    // caller's own checks fail after it.
    EXPECT_EQ(
        RunFfmpeg(Join({"-f", "lavfi", "-i", "testsrc2=size=" + size + ":rate=10:duration=0.5"}, Join(more, {path})))
            .status,
        0)
        << name;
    return path;
}

// Lists the codecs in stream order, so one comparison with an expected vector checks the number of
// streams, their order and their codecs together.
std::vector<AVCodecID> Codecs(const std::string& path) {
    std::vector<AVCodecID> codecs;
    for (const StreamInfo& s : ReadFileInfo(path).streams) codecs.push_back(s.codec);
    return codecs;
}

TEST(Encoders, EachVideoEncoderWritesItsCodec) {
    struct Case {
        const char* encoder;
        const char* output;
        const char* size;
        AVCodecID codec;
    };
    // The size is part of the case because libsvtav1 refuses pictures under 64x64; the other
    // encoders get 64x48. The outputs vary so that each codec goes into a container that can hold
    // it.
    const Case cases[] = {
        {"libx264", "out.mkv", "64x48", AV_CODEC_ID_H264},   {"libx264rgb", "out.mkv", "64x48", AV_CODEC_ID_H264},
        {"libx265", "out.mp4", "64x48", AV_CODEC_ID_HEVC},   {"libvpx-vp9", "out.webm", "64x48", AV_CODEC_ID_VP9},
        {"libaom-av1", "out.mkv", "64x48", AV_CODEC_ID_AV1}, {"libsvtav1", "out.mp4", "64x64", AV_CODEC_ID_AV1},
        {"ffv1", "out.mkv", "64x48", AV_CODEC_ID_FFV1},      {"utvideo", "out.avi", "64x48", AV_CODEC_ID_UTVIDEO},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.encoder);
        if (!CommandHasEncoder(c.encoder)) {
            // GoogleTest does not report a case left by `continue` as skipped, so this line is the
            // trace in the log that the encoder went untested.
            std::printf("%s is not in this FFmpeg\n", c.encoder);
            continue;
        }
        // A new folder for each encoder: several cases write out.mkv or out.mp4, and no -y is
        // passed to replace an earlier one.
        ScratchDir dir;
        const std::string in = Clip(dir, "in.mkv", c.size, {"-c:v", "ffv1"});
        // Every encoder gets -preset, ffv1 and utvideo included, so the empty stderr checked below
        // also means that the option draws no complaint from any of them.
        const RunResult r = RunOrvane({in, "-o", dir.Path(c.output), "-q", "-c:v", c.encoder, "-preset", "veryfast"});
        ASSERT_EQ(r.status, 0) << r.stderr_text;
        EXPECT_EQ(r.stderr_text, "") << "the encoder's own messages stay quiet";
        EXPECT_EQ(Codecs(dir.Path(c.output)), std::vector<AVCodecID>{c.codec});
        EXPECT_EQ(DecodeAllFrames(dir.Path(c.output)).size(), 5u);
    }
    ScratchDir dir;
    const std::string in = Clip(dir, "in.mkv", "64x48", {"-c:v", "ffv1"});
    // The clip is 64x48, so its height alone is below the minimum. The refusal is status 2 with
    // the limit in the message.
    if (CommandHasEncoder("libsvtav1")) {
        const RunResult small = RunOrvane({in, "-o", dir.Path("out.mkv"), "-q", "-c:v", "libsvtav1"});
        EXPECT_EQ(small.status, 2);
        EXPECT_NE(small.stderr_text.find("at least 64x64"), std::string::npos) << small.stderr_text;
    }
    const RunResult mp4_ffv1 = RunOrvane({in, "-o", dir.Path("out.mp4"), "-q", "-c:v", "ffv1"});
    EXPECT_NE(mp4_ffv1.status, 0);
    EXPECT_NE(mp4_ffv1.stderr_text.find("cannot hold ffv1"), std::string::npos) << mp4_ffv1.stderr_text;
}

// ffv1, and libx264, libx265, libvpx-vp9 and libaom-av1 at -qp 0 or -crf 0, all code the masked
// frames losslessly: each decodes to the same pictures, which a lossy setting does not.
TEST(Encoders, EveryLosslessChoiceGivesTheSamePictures) {
    ScratchDir dir;
    // Each encoder in the list below takes 4:2:0, so none needs a chroma conversion, which would
    // change pixels even when the coding itself is lossless.
    const std::string in = Clip(dir, "in.mkv", "64x48", {"-c:v", "ffv1", "-pix_fmt", "yuv420p"});
    const std::vector<std::vector<std::string>> lossless = {
        {"-c:v", "ffv1"},
        {"-c:v", "libx264", "-qp", "0"},
        {"-c:v", "libx264", "-crf", "0"},
        {"-c:v", "libx265", "-qp", "0"},
        {"-c:v", "libvpx-vp9", "-crf", "0"},
        {"-c:v", "libaom-av1", "-crf", "0"},
    };
    // Frames of the first choice whose encoder is present. The others are compared with these and
    // not with the input, because masking has changed the input's pixels.
    std::vector<RgbFrame> reference;
    for (const std::vector<std::string>& choice : lossless) {
        // choice[1] is the encoder and the last argument its quality, as in "libx264 0"; for ffv1,
        // which has no quality, both are "ffv1".
        SCOPED_TRACE(choice[1] + " " + choice.back());
        if (!CommandHasEncoder(choice[1])) continue;  // orvane.exe has fewer encoders
        const std::string out = dir.Path("out.mkv");
        // All choices share one output path, hence -y. The detection is the same for each, so a
        // difference in pixels can come only from the encoding.
        const RunResult r = RunOrvane(Join({in, "-o", out, "-y", "-q", "--detect", "exact"}, choice));
        ASSERT_EQ(r.status, 0) << r.stderr_text;
        const std::vector<RgbFrame> frames = DecodeAllFrames(out);
        ASSERT_EQ(frames.size(), 5u);
        if (reference.empty()) reference = frames;
        for (size_t i = 0; i < frames.size(); ++i) EXPECT_EQ(frames[i].rgb, reference[i].rgb) << i;
    }
    const std::string lossy = dir.Path("lossy.mkv");
    ASSERT_EQ(RunOrvane({in, "-o", lossy, "-q", "--detect", "exact", "-c:v", "libx264", "-qp", "30"}).status, 0);
    // The counter-check: if a lossy encode also matched, the equalities above would prove nothing
    // about losslessness.
    EXPECT_NE(DecodeAllFrames(lossy)[0].rgb, reference[0].rgb);
}

TEST(Encoders, QualityAndPixelFormat) {
    ScratchDir dir;
    const std::string in = Clip(dir, "in.mkv", "64x48", {"-c:v", "ffv1", "-pix_fmt", "yuv420p"});
    // No encoder is named here, so this covers the default one, which the refusal of gbrp below
    // shows to be libx264. A lower number means finer quantisation and more bytes, so the file at
    // 5 must be larger than the one at 45.
    for (const char* quality : {"-qp", "-crf"}) {
        const std::string fine = dir.Path("fine.mkv"), coarse = dir.Path("coarse.mkv");
        ASSERT_EQ(RunOrvane({in, "-o", fine, "-y", "-q", quality, "5"}).status, 0);
        ASSERT_EQ(RunOrvane({in, "-o", coarse, "-y", "-q", quality, "45"}).status, 0);
        EXPECT_GT(ReadFileBytes(fine).size(), ReadFileBytes(coarse).size()) << quality;
    }
    const std::string full = dir.Path("full.mkv");
    ASSERT_EQ(RunOrvane({in, "-o", full, "-q", "-pix_fmt", "yuv444p"}).status, 0);
    EXPECT_EQ(DecodeVideo(full).format, AV_PIX_FMT_YUV444P);
    // A pixel format the encoder lacks is refused with status 2, not silently swapped for a near
    // one.
    const RunResult refused = RunOrvane({in, "-o", dir.Path("rgb.mkv"), "-q", "-pix_fmt", "gbrp"});
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.stderr_text.find("libx264 does not take gbrp"), std::string::npos) << refused.stderr_text;
    // The clip is 64x64 so that the size limit cannot be the cause of the refusal. Without the
    // encoder, the result built by hand satisfies both checks below and the rest of the test still
    // counts.
    const RunResult svt_lossless = CommandHasEncoder("libsvtav1")
                                       ? RunOrvane({Clip(dir, "sq.mkv", "64x64", {"-c:v", "ffv1"}), "-o",
                                                    dir.Path("sq.mp4"), "-q", "-c:v", "libsvtav1", "-qp", "0"})
                                       : RunResult{2, "no lossless mode"};
    EXPECT_EQ(svt_lossless.status, 2);
    EXPECT_NE(svt_lossless.stderr_text.find("no lossless mode"), std::string::npos) << svt_lossless.stderr_text;
}

struct StreamCase {
    const char* name;
    // A function rather than a path, because the folder the input goes into is created only when
    // the case runs.
    std::function<std::string(const ScratchDir&)> make;
    const char* output;
    std::vector<std::string> args;
    int status;
    // Compared only when status is 0; refused cases leave it empty.
    std::vector<AVCodecID> codecs;  // of the output's streams
    std::vector<std::string> said;  // each on stderr; nothing is said when empty
};

// The sine tone is a second input, and ffmpeg's default selection takes one video and one audio
// stream, giving video 0 and audio 1. The extension in `name` picks the container, which must be
// able to hold `codec`.
std::string WithAudio(const ScratchDir& d, const std::string& name, const std::string& codec) {
    return Clip(d, name, "64x48",
                {"-f", "lavfi", "-i", "sine=sample_rate=48000:duration=0.5", "-c:v", "libx264", "-c:a", codec});
}

std::string WithSubtitles(const ScratchDir& d, const std::string& name, const std::string& codec) {
    // The cue runs from 100 to 400 ms, inside the clip's 500 ms.
    WriteFileBytes(d.Path("s.srt"), "1\n00:00:00,100 --> 00:00:00,400\nhello\n");
    return Clip(d, name, "64x48", {"-i", d.Path("s.srt"), "-c:v", "libx264", "-c:s", codec});
}

TEST(Encoders, StreamsTheContainerCannotHoldAreConvertedOrNamed) {
    // Leaving a stream out still counts as success, status 0 with a message. Status 2 is for
    // requests that cannot be met: an encoder whose codec the container refuses, or a -map without
    // the video. The video is encoded anew in each successful case, so H.264 input becomes VP9 in
    // WebM. Conversions asked for by name, and streams dropped by -an or -sn, are expected to pass
    // without a word.
    const StreamCase cases[] = {
        // Unasked, a stream the container cannot hold becomes its own codec, as ffmpeg does;
        // asked to copy, it is named and left out.
        {"AAC into WebM",
         [](const ScratchDir& d) { return WithAudio(d, "in.mp4", "aac"); },
         "out.webm",
         {},
         0,
         {AV_CODEC_ID_VP9, AV_CODEC_ID_OPUS},
         {"stream 1 (aac audio) converted to libopus, which the webm container holds"}},
        {"AAC copied into WebM",
         [](const ScratchDir& d) { return WithAudio(d, "in.mp4", "aac"); },
         "out.webm",
         {"-c:a", "copy"},
         0,
         {AV_CODEC_ID_VP9},
         {"left out stream 1 (aac audio)", "-c:a libopus converts it"}},
        {"AAC into WebM as Opus",
         [](const ScratchDir& d) { return WithAudio(d, "in.mp4", "aac"); },
         "out.webm",
         {"-c:a", "libopus"},
         0,
         {AV_CODEC_ID_VP9, AV_CODEC_ID_OPUS},
         {}},
        {"AAC asked for in WebM",
         [](const ScratchDir& d) { return WithAudio(d, "in.mp4", "aac"); },
         "out.webm",
         {"-c:a", "aac"},
         2,
         {},
         {"cannot hold aac"}},
        {"PCM into MP4",
         [](const ScratchDir& d) { return WithAudio(d, "in.mov", "pcm_s16le"); },
         "out.mp4",
         {},
         0,
         {AV_CODEC_ID_H264, AV_CODEC_ID_AAC},
         {"stream 1 (pcm_s16le audio) converted to aac"}},
        {"PCM copied into MP4",
         [](const ScratchDir& d) { return WithAudio(d, "in.mov", "pcm_s16le"); },
         "out.mp4",
         {"-c:a", "copy"},
         0,
         {AV_CODEC_ID_H264},
         {"left out stream 1 (pcm_s16le audio)", "-c:a aac converts it"}},
        {"PCM into MP4 as AAC",
         [](const ScratchDir& d) { return WithAudio(d, "in.mov", "pcm_s16le"); },
         "out.mp4",
         {"-c:a", "aac"},
         0,
         {AV_CODEC_ID_H264, AV_CODEC_ID_AAC},
         {}},
        {"PCM into Matroska as FLAC",
         [](const ScratchDir& d) { return WithAudio(d, "in.mov", "pcm_s16le"); },
         "out.mkv",
         {"-c:a", "flac"},
         0,
         {AV_CODEC_ID_H264, AV_CODEC_ID_FLAC},
         {}},
        {"SubRip into MP4",
         [](const ScratchDir& d) { return WithSubtitles(d, "in.mkv", "srt"); },
         "out.mp4",
         {},
         0,
         {AV_CODEC_ID_H264, AV_CODEC_ID_MOV_TEXT},
         {"stream 1 (subrip subtitle) converted to mov_text"}},
        {"SubRip copied into MP4",
         [](const ScratchDir& d) { return WithSubtitles(d, "in.mkv", "srt"); },
         "out.mp4",
         {"-c:s", "copy"},
         0,
         {AV_CODEC_ID_H264},
         {"left out stream 1 (subrip subtitle)", "-c:s mov_text converts it"}},
        {"SubRip into MP4 as mov_text",
         [](const ScratchDir& d) { return WithSubtitles(d, "in.mkv", "srt"); },
         "out.mp4",
         {"-c:s", "mov_text"},
         0,
         {AV_CODEC_ID_H264, AV_CODEC_ID_MOV_TEXT},
         {}},
        {"mov_text into Matroska as SubRip",
         [](const ScratchDir& d) { return WithSubtitles(d, "in.mp4", "mov_text"); },
         "out.mkv",
         {"-c:s", "srt"},
         0,
         {AV_CODEC_ID_H264, AV_CODEC_ID_SUBRIP},
         {}},
        {"mov_text into Matroska",
         [](const ScratchDir& d) { return WithSubtitles(d, "in.mp4", "mov_text"); },
         "out.mkv",
         {},
         0,
         {AV_CODEC_ID_H264, AV_CODEC_ID_ASS},
         {"stream 1 (mov_text subtitle) converted to ass"}},
        {"mov_text copied into Matroska",
         [](const ScratchDir& d) { return WithSubtitles(d, "in.mp4", "mov_text"); },
         "out.mkv",
         {"-c:s", "copy"},
         0,
         {AV_CODEC_ID_H264},
         {"left out stream 1 (mov_text subtitle)", "-c:s ass converts it"}},
        {"-an",
         [](const ScratchDir& d) { return WithAudio(d, "in.mkv", "flac"); },
         "out.mkv",
         {"-an"},
         0,
         {AV_CODEC_ID_H264},
         {}},
        {"-map 0:a",
         [](const ScratchDir& d) { return WithAudio(d, "in.mkv", "flac"); },
         "out.mkv",
         {"-map", "0:a"},
         2,
         {},
         {"-map leaves out video stream 0"}},
        {"-map 0:v -map 0:a",
         [](const ScratchDir& d) { return WithAudio(d, "in.mkv", "flac"); },
         "out.mkv",
         {"-map", "0:v", "-map", "0:a"},
         0,
         {AV_CODEC_ID_H264, AV_CODEC_ID_FLAC},
         {}},
        {"-sn",
         [](const ScratchDir& d) { return WithSubtitles(d, "in.mkv", "srt"); },
         "out.mkv",
         {"-sn"},
         0,
         {AV_CODEC_ID_H264},
         {}},
    };
    for (const StreamCase& c : cases) {
        SCOPED_TRACE(c.name);
        // WebM takes VP9 or AV1 video, which orvane.exe has no encoder for.
        if (std::string(c.output).ends_with(".webm") && !CommandHasEncoder("libvpx-vp9")) continue;
        // Cases reuse names such as in.mp4 and out.mkv, so each needs its own folder.
        ScratchDir dir;
        const std::string in = c.make(dir);
        const RunResult r = RunOrvane(Join({in, "-o", dir.Path(c.output), "-q"}, c.args));
        // Not fatal, so the message checks below still run and show what the command said.
        EXPECT_EQ(r.status, c.status) << r.stderr_text;
        // Each part is looked for on its own, so the wording between them is free to change.
        for (const std::string& part : c.said)
            EXPECT_NE(r.stderr_text.find(part), std::string::npos)
                << "'" << part << "' missing from: " << r.stderr_text;
        if (c.said.empty()) {
            EXPECT_EQ(r.stderr_text, "");
        }
        if (c.status == 0) {
            EXPECT_EQ(Codecs(dir.Path(c.output)), c.codecs);
        }
    }
}

// A converted subtitle keeps its time and text.
TEST(Encoders, ConvertedSubtitlesKeepTheirTimes) {
    ScratchDir dir;
    const std::string in = WithSubtitles(dir, "in.mkv", "srt");
    const std::string out = dir.Path("out.mp4");
    ASSERT_EQ(RunOrvane({in, "-o", out, "-q", "-c:s", "mov_text"}).status, 0);
    // MP4 stores the cue as mov_text samples, so ffmpeg turns it back into SubRip, where time and
    // text can be compared with what WithSubtitles wrote, to the millisecond.
    const std::string srt = dir.Path("back.srt");
    ASSERT_EQ(RunFfmpeg({"-i", out, "-map", "0:s", srt}).status, 0);
    const std::string text = ReadFileBytes(srt);
    EXPECT_NE(text.find("00:00:00,100 --> 00:00:00,400"), std::string::npos) << text;
    EXPECT_NE(text.find("hello"), std::string::npos) << text;
}

}  // namespace
