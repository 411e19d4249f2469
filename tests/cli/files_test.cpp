// The orvane binary on generated files: a lossless PNG compared bit for bit with the library, a
// short video keeping its timing and audio, every bad input refused cleanly, Ctrl-C cleaning up.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <thread>

#include "cli/media/ffmpeg.h"
#include "cli/media/media_reader.h"
#include "cli/media/output_file.h"
#include "cli/media/png_file.h"
#include "cli/pixel_font.h"
#include "cli/preview.h"
#include "cli/sample_clip.h"
#include "masking/filter_proc.h"
#include "names/frame_masker.h"
#include "names/host_colour.h"
#include "tests/cli/cli_test_support.h"

extern char** environ;

namespace {

// Small enough to encode quickly. The sample's default positions suit a larger picture, hence the
// settings below.
constexpr int kW = 640, kH = 360;
// Settings that put the chat band, the name strip and several labels of the sample inside a
// 640 x 360 frame.
const std::vector<std::string> kSmallFrameSettings = {"--chat-x", "100", "--chat-y", "300",
                                                      "--name-x", "200", "--name-y", "170"};

// Works on a copy of `a`, so shared lists such as kSmallFrameSettings stay unchanged between
// tests.
std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The library applied to the host's conversion of an RGB frame, every pixel converted back.
std::vector<uint8_t> ExpectedMasked(const std::vector<uint8_t>& rgb, int w, int h, const SettingArray& settings) {
    // Both buffers are tightly packed, w pixels to a row, which is why max_w and max_h are set
    // equal to w and h further down.
    std::vector<PixelYC> edit(static_cast<size_t>(w) * h), temp(edit.size());
    for (size_t i = 0; i < edit.size(); ++i) edit[i] = RgbToYc(rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]);
    FilterInstance instance{};
    // The instance gets a pointer into a local copy, so nothing done through it can reach the
    // caller's settings.
    SettingArray values = settings;
    instance.setting_values = values.data();
    FrameInfo frame{};
    frame.edit_image = edit.data();
    frame.temp_image = temp.data();
    frame.w = frame.max_w = w;
    frame.h = frame.max_h = h;
    FilterProc(&instance, &frame);
    std::vector<uint8_t> out(rgb.size());
    for (size_t i = 0; i < edit.size(); ++i) {
        // Reads through frame.edit_image and not `edit`, so the result is found even if the filter
        // leaves that pointer on the other buffer.
        const Rgb c = YcToRgb(frame.edit_image[i]);
        out[3 * i] = c.r;
        out[3 * i + 1] = c.g;
        out[3 * i + 2] = c.b;
    }
    return out;
}

// Runs the flags through the binary's own parser, with x and y as dummy input and output names.
// The expectations are thus built from the same settings, defaults included, that the tested run
// uses.
SettingArray SettingsFrom(const std::vector<std::string>& flags) {
    return ParseArguments(Join({"x", "-o", "y"}, flags)).settings;
}

// Counts newline characters, so one message ending in a newline gives 1 and text without a newline
// gives 0.
int Lines(const std::string& text) { return static_cast<int>(std::count(text.begin(), text.end(), '\n')); }

// The text without the line that says which detection ran, which a run that got under way prints
// before anything went wrong.
std::string WithoutDetectionLine(const std::string& text) {
    const size_t end = text.find('\n');
    if (end == std::string::npos) return text;
    const std::string first = text.substr(0, end);
    if (first.rfind("orvane: ", 0) != 0 || first.find(" input: ") == std::string::npos ||
        first.find(" detection") == std::string::npos)
        return text;
    return text.substr(end + 1);
}

// Whether every line of the text starts "orvane: " (and the text ends a line).
bool EveryLineIsOrvanes(const std::string& text) {
    if (!text.empty() && text.back() != '\n') return false;
    for (size_t start = 0; start < text.size(); start = text.find('\n', start) + 1)
        if (text.compare(start, 8, "orvane: ") != 0) return false;
    return true;
}

// Draws a frame, sends it through the binary as a PNG, and compares every byte with what
// ExpectedMasked computes from the same drawing. PNG loses nothing in either direction, so the
// comparison can be exact. No --detect is given, so the default for a PNG has to match the
// filter's own result.
TEST(OrvaneFiles, PngIsMaskedBitForBitAsTheLibraryDoes) {
    ScratchDir dir;
    const std::vector<uint8_t> input = DrawSampleFrame(12, kW, kH);
    WritePng(dir.Path("in.png"), "in.png", input.data(), kW * 3, kW, kH);
    // The sets cover all three types, with blur and solid fills. The last one leaves out the
    // small-frame positions, so it depends on the default positions still masking something in
    // this frame.
    const std::vector<std::vector<std::string>> setting_sets = {
        Join(kSmallFrameSettings, {"--type", "1", "--fill1", "blur"}),
        Join(kSmallFrameSettings, {"--type", "2", "--fill1", "magenta", "--fill2", "blur"}),
        {"--type", "3", "--fill1", "white", "--fill2", "black", "--luma-tolerance", "20"},
    };
    for (const auto& flags : setting_sets) {
        const RunResult run = RunOrvane(Join({dir.Path("in.png"), "-o", dir.Path("out.png"), "-y"}, flags));
        ASSERT_EQ(run.status, 0) << run.stderr_text;
        const std::vector<RgbFrame> out = DecodeAllFrames(dir.Path("out.png"));
        ASSERT_EQ(out.size(), 1u);
        ASSERT_EQ(out[0].width, kW);
        ASSERT_EQ(out[0].height, kH);
        const std::vector<uint8_t> expected = ExpectedMasked(input, kW, kH, SettingsFrom(flags));
        // `changed` guards against an empty success: if the settings masked nothing, input and
        // output would agree and prove nothing. It counts bytes, three to a pixel.
        size_t mismatches = 0, changed = 0;
        for (size_t i = 0; i < expected.size(); ++i) {
            mismatches += out[0].rgb[i] != expected[i];
            changed += input[i] != expected[i];
        }
        EXPECT_EQ(mismatches, 0u) << flags[0];
        EXPECT_GT(changed, 1000u) << "the settings should mask something: " << flags[0];
    }
}

// Collects the payload and the time of each audio packet. Times are turned into seconds because
// two files may use different time bases, so raw pts values need not be comparable.
std::vector<std::pair<std::string, double>> AudioPackets(const std::string& path) {
    MediaReader in(path);
    std::vector<std::pair<std::string, double>> packets;
    FramePtr frame = NewFrame();
    // NextFrame hands packets to the callback while it looks for the next video frame, so the loop
    // decodes the whole video to be given the audio on the way. The frame is released on each pass
    // before it is filled again.
    while (in.NextFrame(frame.get(), [&](AVPacket* p) {
        const AVStream* s = in.format()->streams[p->stream_index];
        if (s->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
            packets.emplace_back(std::string(reinterpret_cast<const char*>(p->data), static_cast<size_t>(p->size)),
                                 static_cast<double>(p->pts) * av_q2d(s->time_base));
    }))
        av_frame_unref(frame.get());
    return packets;
}

// Duration counts time-base units, so it is scaled to seconds before two files are compared.
double VideoSeconds(const std::string& path) {
    MediaReader in(path);
    return static_cast<double>(in.video_stream()->duration) * av_q2d(in.video_stream()->time_base);
}

// Masks a 20-frame clip and checks three things in turn: frame count and times, audio packets, and
// pictures. Since the video is encoded again, pictures are judged by average difference,
// separately for painted and untouched areas.
TEST(OrvaneFiles, VideoKeepsFramesTimingAndAudioAndMasksOnlyWhatWasFound) {
    ScratchDir dir;
    const std::string in = dir.Path("in.mp4"), out = dir.Path("out.mp4");
    WriteSampleClip(in, true, kW, kH, 20);
    const std::vector<std::string> flags =
        Join(kSmallFrameSettings,
             {"--type", "1", "--fill1", "magenta", "--luma-tolerance", "32", "--chroma-tolerance", "32"});
    // The filter's own detection, which the expectations below run.
    const RunResult run = RunOrvane(Join({in, "-o", out, "-q", "--detect", "exact"}, flags));
    ASSERT_EQ(run.status, 0) << run.stderr_text;
    EXPECT_EQ(run.stderr_text, "");

    const std::vector<RgbFrame> before = DecodeAllFrames(in), after = DecodeAllFrames(out);
    // These counts are fatal because the loops below index both lists by the same number.
    ASSERT_EQ(before.size(), 20u);
    ASSERT_EQ(after.size(), before.size());
    EXPECT_DOUBLE_EQ(VideoSeconds(out), VideoSeconds(in));
    {
        // The two readers are opened only for their time bases; the frames were already decoded
        // above.
        MediaReader a(in), b(out);
        for (size_t i = 0; i < before.size(); ++i)
            EXPECT_DOUBLE_EQ(static_cast<double>(before[i].pts) * av_q2d(a.video_stream()->time_base),
                             static_cast<double>(after[i].pts) * av_q2d(b.video_stream()->time_base))
                << "frame " << i;
    }
    const auto audio_in = AudioPackets(in), audio_out = AudioPackets(out);
    // Requires a real number of packets first, since two empty lists would also be equal.
    ASSERT_GT(audio_in.size(), 10u);
    ASSERT_EQ(audio_out.size(), audio_in.size());
    for (size_t i = 0; i < audio_in.size(); ++i) {
        // Identical bytes mean that the audio was copied and not encoded again.
        EXPECT_EQ(audio_out[i].first, audio_in[i].first) << "audio packet " << i;
        EXPECT_DOUBLE_EQ(audio_out[i].second, audio_in[i].second) << "audio packet " << i;
    }

    // Which pixels the filter paints, from the decoded input; the rest (away from them by a margin
    // for chroma and codec blocks) only carries the noise of a second encode.
    const SettingArray settings = SettingsFrom(flags);
    double masked_diff = 0, rest_diff = 0;
    int64_t masked_count = 0, rest_count = 0;
    for (size_t f = 0; f < before.size(); ++f) {
        std::vector<uint8_t> rgb = before[f].rgb;
        // A new masker for each frame carries nothing over from the previous one, in line with the
        // frame-by-frame detection asked for with --detect exact.
        FrameMasker masker(kW, kH, settings);
        // Paints a copy of the decoded input. Only the map from changed() is used afterwards; the
        // painted copy is not compared.
        masker.Mask(rgb.data(), kW * 3);
        // Marks the square of 17 x 17 pixels around every painted pixel. A painted pixel at (100,
        // 50) takes columns 92 to 108 and rows 42 to 58 out of the untouched area, because chroma
        // sharing and codec blocks can spread its colour there.
        std::vector<uint8_t> near(static_cast<size_t>(kW) * kH, 0);
        constexpr int kMargin = 8;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                if (masker.changed()[y * kW + x])
                    for (int dy = -kMargin; dy <= kMargin; ++dy)
                        for (int dx = -kMargin; dx <= kMargin; ++dx) {
                            // Near a picture edge the square reaches outside, so such positions
                            // are skipped before indexing.
                            const int nx = x + dx, ny = y + dy;
                            if (nx >= 0 && ny >= 0 && nx < kW && ny < kH) near[ny * kW + nx] = 1;
                        }
        for (int i = 0; i < kW * kH; ++i) {
            // The mean difference over three channels: 30, 60 and 90 give 60.
            double d = 0;
            for (int c = 0; c < 3; ++c) d += std::abs(int(after[f].rgb[3 * i + c]) - int(before[f].rgb[3 * i + c]));
            // Pixels fall into three groups: painted, far from paint, and the margin between them,
            // which counts towards neither average.
            if (masker.changed()[i]) {
                masked_diff += d / 3;
                ++masked_count;
            } else if (!near[i]) {
                rest_diff += d / 3;
                ++rest_count;
            }
        }
    }
    // The product is 120,000 pixels over the 20 frames. Without a minimum, an average over few or
    // no pixels would say little or divide by zero.
    ASSERT_GT(masked_count, 20 * 100 * 60) << "the chat band alone covers 100 x 60 pixels a frame";
    // Painting must move a pixel by more than 25 levels on average, while the untouched area may
    // move by less than 2, so codec noise cannot pass for masking.
    EXPECT_GT(masked_diff / static_cast<double>(masked_count), 25.0);
    // At least half of all pixels in the clip, 2,304,000, must lie away from paint, or the average
    // below would rest on too small an area.
    ASSERT_GT(rest_count, 20 * kW * kH / 2);
    EXPECT_LT(rest_diff / static_cast<double>(rest_count), 2.0);
}

TEST(OrvaneFiles, PreviewHasThreePanelsAndTheMap) {
    ScratchDir dir;
    const std::string in = dir.Path("in.mp4");
    WriteSampleClip(in, true, kW, kH, 6);
    // Frame 4 lies inside the 6-frame clip, whose frames are numbered 0 to 5.
    const RunResult run = RunOrvane(Join({in, "--preview", dir.Path("p.png"), "--frame", "4", "--type", "1",
                                          "--luma-tolerance", "32", "--chroma-tolerance", "32"},
                                         kSmallFrameSettings));
    ASSERT_EQ(run.status, 0) << run.stderr_text;
    const std::vector<RgbFrame> preview = DecodeAllFrames(dir.Path("p.png"));
    ASSERT_EQ(preview.size(), 1u);
    EXPECT_GE(preview[0].width, 3 * kW);
    EXPECT_GT(preview[0].height, kH);
    int hits = 0, outline = 0;
    // Searches the whole picture for the two marker colours. Exact equality works because the
    // preview is a PNG, so the drawn values survive.
    for (size_t i = 0; i + 2 < preview[0].rgb.size(); i += 3) {
        const uint8_t* p = &preview[0].rgb[i];
        hits += p[0] == kHitColour.r && p[1] == kHitColour.g && p[2] == kHitColour.b;
        outline += p[0] == kNameStripOutline.r && p[1] == kNameStripOutline.g && p[2] == kNameStripOutline.b;
    }
    EXPECT_GT(hits, 20);
    // Twice the distance from --name-x 200 to the right edge, 880 pixels, is the least the strip's
    // outline has to cover.
    EXPECT_GT(outline, 2 * (kW - 200));
    // One past the last frame, because numbering starts at 0; the run must refuse with status 2.
    const RunResult late = RunOrvane({in, "--preview", dir.Path("q.png"), "--frame", "6"});
    EXPECT_EQ(late.status, 2) << late.stderr_text;
}

// The preview's masked panel is the output's frame, pixel for pixel, for either detection: the map
// comes from the masking call that masked the panel.
TEST(OrvaneFiles, PreviewShowsTheMaskedPixelsTheOutputGets) {
    ScratchDir dir;
    const std::string in = dir.Path("in.png");
    const std::vector<uint8_t> drawn = DrawSampleFrame(4, kW, kH);
    WritePng(in, "in.png", drawn.data(), kW * 3, kW, kH);
    const std::vector<std::vector<std::string>> cases = {
        {"--detect", "exact", "--type", "1"},
        {"--detect", "subsampled", "--type", "1"},
        {"--detect", "exact", "--type", "3", "--fill1", "blur", "--fill2", "white"},
        {"--detect", "subsampled", "--type", "2", "--fill1", "magenta", "--luma-tolerance", "30"},
    };
    // Each set of flags runs twice, once for the output and once for the preview. The label takes
    // the detection from flags[1] and the type from flags[3], so new cases need to keep that
    // order.
    for (const std::vector<std::string>& flags : cases) {
        const std::string label = flags[1] + " " + flags[3];
        const RunResult masked =
            RunOrvane(Join(Join({in, "-o", dir.Path("out.png"), "-y", "--quiet"}, kSmallFrameSettings), flags));
        ASSERT_EQ(masked.status, 0) << label << ": " << masked.stderr_text;
        const RunResult shown =
            RunOrvane(Join(Join({in, "--preview", dir.Path("p.png"), "-y", "--quiet"}, kSmallFrameSettings), flags));
        ASSERT_EQ(shown.status, 0) << label << ": " << shown.stderr_text;
        const std::vector<RgbFrame> out = DecodeAllFrames(dir.Path("out.png"));
        const std::vector<RgbFrame> preview = DecodeAllFrames(dir.Path("p.png"));
        ASSERT_EQ(out.size(), 1u);
        ASSERT_EQ(preview.size(), 1u);
        ASSERT_EQ(out[0].rgb.size(), drawn.size());
        // If nothing were masked, the two pictures would match trivially.
        ASSERT_NE(out[0].rgb, drawn) << label << ": nothing was masked";
        // The masked panel: the second of three, below the heading and the titles.
        constexpr int kGap = 8, kTitles = 2 * (2 * kGlyphHeight + 8);
        // Gap, first panel and gap again: 8 + 640 + 8 = 656 is the left edge of the masked panel.
        // This and kTitles repeat the preview's layout, so a change to that layout must be carried
        // over here.
        const int x0 = kGap + kW + kGap;
        ASSERT_GE(preview[0].width, 3 * kW);
        ASSERT_GE(preview[0].height, kTitles + kH);
        int64_t differing = 0;
        // Compared row by row, because a preview row is wider than a frame row and the panel is
        // not one continuous block. The sum counts rows, not pixels.
        for (int y = 0; y < kH; ++y)
            differing += std::memcmp(&preview[0].rgb[(static_cast<size_t>(kTitles + y) * preview[0].width + x0) * 3],
                                     &out[0].rgb[static_cast<size_t>(y) * kW * 3], static_cast<size_t>(kW) * 3) != 0;
        EXPECT_EQ(differing, 0) << label << ": rows of the masked panel that differ from the output";
    }
}

// With the frames around a frame counting in it (--temporal), the preview of a frame of a clip
// paints what masking the whole clip paints in that frame; the frames around add to the frame's
// own detection, never take from it. The frame without --at or --frame is frame 0, and is named so.
TEST(OrvaneFiles, PreviewCountsTheFramesAroundAsMaskingDoes) {
    ScratchDir dir;
    const std::string in = dir.Path("in.mp4");
    constexpr int kFrames = 8, kShown = 4;
    // The shown frame 4 has four frames before it and three after it, so --temporal 2 is not cut
    // short by either end of the clip.
    WriteSampleClip(in, true, kW, kH, kFrames);
    const std::vector<std::string> flags =
        Join(kSmallFrameSettings, {"--type", "1", "--fill1", "magenta", "--detect", "subsampled", "-y", "--quiet"});
    // Uses thresholds instead of equality because the same test is applied to decoded video, where
    // colours shift slightly. Pure magenta (255, 0, 255) passes, while white fails on green.
    const auto magenta = [](const uint8_t* p) { return p[0] > 180 && p[1] < 90 && p[2] > 180; };
    constexpr int kGap = 8, kTitles = 2 * (2 * kGlyphHeight + 8);
    // Runs the preview with the given --temporal and returns a map of the masked panel, 1 where a
    // pixel is magenta. The value is part of the file name, so the two runs do not overwrite each
    // other.
    const auto painted_in_preview = [&](const std::string& temporal) {
        const RunResult run = RunOrvane(Join({in, "--preview", dir.Path("p" + temporal + ".png"), "--frame",
                                              std::to_string(kShown), "--temporal", temporal},
                                             flags));
        EXPECT_EQ(run.status, 0) << run.stderr_text;
        const std::vector<RgbFrame> preview = DecodeAllFrames(dir.Path("p" + temporal + ".png"));
        std::vector<uint8_t> painted(static_cast<size_t>(kW) * kH);
        // A missing or too small preview gives an all-zero map instead of reading out of bounds.
        // The minimum of 500 painted pixels then fails the test.
        if (preview.size() != 1 || preview[0].height < kTitles + kH) return painted;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                painted[static_cast<size_t>(y) * kW + x] = magenta(
                    &preview[0].rgb[(static_cast<size_t>(kTitles + y) * preview[0].width + kGap + kW + kGap + x) * 3]);
        return painted;
    };
    const std::vector<uint8_t> own = painted_in_preview("0"), around = painted_in_preview("2");
    int64_t own_count = 0, around_count = 0, lost = 0;
    for (size_t i = 0; i < own.size(); ++i) {
        // `lost` counts pixels painted from the frame alone but not with its neighbours. It must
        // stay 0, because neighbouring frames may only add.
        own_count += own[i];
        around_count += around[i];
        lost += own[i] && !around[i];
    }
    EXPECT_GT(own_count, 500);
    EXPECT_GT(around_count, own_count) << "the names of the frames around add blocks";
    EXPECT_EQ(lost, 0);

    // The masked clip, losslessly, in the same frame, with and without the frames around.
    const auto differing_from_output = [&](const std::string& temporal, const std::vector<uint8_t>& shown) {
        // Masks the whole clip with the same --temporal value, then counts the pixels where the
        // preview map and frame 4 of the output disagree about being magenta. --crf 0 keeps coding
        // loss out of the comparison.
        const std::string out_path = dir.Path("out" + temporal + ".mkv");
        const RunResult masked = RunOrvane(Join({in, "-o", out_path, "--crf", "0", "--temporal", temporal}, flags));
        EXPECT_EQ(masked.status, 0) << masked.stderr_text;
        const std::vector<RgbFrame> out = DecodeAllFrames(out_path);
        EXPECT_EQ(out.size(), static_cast<size_t>(kFrames));
        int64_t differing = 0;
        // Avoids indexing a frame that was not decoded. The count would then be 0, but the size
        // check above has already failed the test.
        if (out.size() > kShown)
            for (size_t i = 0; i < shown.size(); ++i)
                differing += shown[i] != (magenta(&out[kShown].rgb[i * 3]) ? 1 : 0);
        return differing;
    };
    // 4:2:0 output shares a painted pixel's chroma with its unpainted neighbours at a block's
    // edge, so some pixels at the edges differ either way.
    const int64_t own_differing = differing_from_output("0", own),
                  around_differing = differing_from_output("2", around);
    // The allowance is a tenth of the painted pixels, enough for edges but not for a missing
    // block.
    EXPECT_LT(own_differing, own_count / 10);
    EXPECT_LT(around_differing, around_count / 10);

    // The default frame is frame 0: the same picture as --frame 0, heading included.
    ASSERT_EQ(RunOrvane(Join({in, "--preview", dir.Path("first.png")}, flags)).status, 0);
    // The second run spells out the default. Comparing whole pictures, heading included, also
    // checks the frame number that is printed.
    ASSERT_EQ(RunOrvane(Join({in, "--preview", dir.Path("zero.png"), "--frame", "0"}, flags)).status, 0);
    const std::vector<RgbFrame> first = DecodeAllFrames(dir.Path("first.png")),
                                zero = DecodeAllFrames(dir.Path("zero.png"));
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(zero.size(), 1u);
    EXPECT_EQ(first[0].rgb, zero[0].rgb);
}

// Sharing each frame's detection out among threads changes nothing the output holds.
TEST(OrvaneFiles, FilterThreadsChangeNoPixel) {
    ScratchDir dir;
    const std::string in = dir.Path("in.mp4");
    WriteSampleClip(in, true, kW, kH, 4);
    std::vector<std::vector<RgbFrame>> outputs;
    for (const char* threads : {"1", "3", "0"}) {
        const std::string out = dir.Path(std::string("out") + threads + ".mkv");
        const RunResult run = RunOrvane(Join(kSmallFrameSettings, {in, "-o", out, "--crf", "0", "--type", "1",
                                                                   "-filter_threads", threads, "-y", "--quiet"}));
        ASSERT_EQ(run.status, 0) << run.stderr_text;
        outputs.push_back(DecodeAllFrames(out));
    }
    ASSERT_EQ(outputs[0].size(), 4u);
    for (size_t i = 1; i < outputs.size(); ++i)
        for (size_t f = 0; f < outputs[0].size(); ++f) EXPECT_EQ(outputs[i][f].rgb, outputs[0][f].rgb) << f;
}

TEST(OrvaneFiles, BadInputIsRefusedWithOneLineAndNothingLeftBehind) {
    ScratchDir dir;
    const std::string clip = dir.Path("clip.mp4");
    WriteSampleClip(clip, true, 320, 192, 8);
    // Damage the coded data of one picture partway through the clip.
    ASSERT_GT(WriteDamagedCopy(clip, dir.Path("damaged.mp4"), 4), 8);
    WriteFileBytes(dir.Path("garbage.mp4"), std::string(5000, '\x5a'));
    WriteWav(dir.Path("sound.wav"));
    WriteFileBytes(dir.Path("existing.mp4"), "keep me");
    std::filesystem::create_directory(dir.Path("folder.mp4"));
    const std::vector<uint8_t> tiny = DrawSampleFrame(0, 32, 32);
    WritePng(dir.Path("still.png"), "still.png", tiny.data(), 96, 32, 32);

    struct Case {
        std::vector<std::string> args;
        int status;
        std::string named;  // the file the message names
        std::string cause;  // part of the cause
    };
    const std::string out = dir.Path("out.mp4");
    const Case cases[] = {
        {{dir.Path("missing.mp4"), "-o", out}, 1, "missing.mp4", "No such file"},
        {{dir.Path("folder.mp4"), "-o", out}, 1, "folder.mp4", "folder"},
        {{dir.Path("garbage.mp4"), "-o", out}, 1, "garbage.mp4", "not a readable"},
        {{dir.Path("sound.wav"), "-o", out}, 1, "sound.wav", "no video stream"},
        {{dir.Path("damaged.mp4"), "-o", out}, 1, "damaged.mp4", "frame"},
        {{clip, "-o", clip}, 1, "clip.mp4", "is the input"},
        {{clip, "-o", dir.path + "/./clip.mp4", "-y"}, 1, "clip.mp4", "is the input"},
        {{clip, "-o", dir.Path("existing.mp4")}, 1, "existing.mp4", "already exists"},
        {{clip, "-o", dir.Path("no/such/folder/out.mp4")}, 1, "out.mp4", "does not exist"},
        {{clip, "-o", dir.Path("folder.mp4"), "-y"}, 1, "folder.mp4", "folder"},
        // sysfs takes no new files, whoever asks: an unwritable folder even when the tests run as root
        // (whom only the attempt to create the file refuses; anyone else, the folder's permissions).
        {{clip, "-o", "/sys/orvane-out.mp4"},
         1,
         "orvane-out.mp4",
         ::geteuid() == 0 ? "cannot create a file in its folder" : "cannot write to folder /sys"},
        {{clip, "-o", dir.Path("out.xyz")}, 2, "out.xyz", "unknown output type"},
        {{clip, "-o", dir.Path("out.png")}, 2, "out.png", "video"},
        {{dir.Path("still.png"), "-o", out}, 2, "out.mp4", "PNG"},
        {{clip, "-o", out, "--type", "9"}, 2, "--type", "1 to 3"},
        {{clip, "--wat", "-o", out}, 2, "--wat", "unknown option"},
    };
    std::vector<std::string> before = dir.Entries();
    std::sort(before.begin(), before.end());
    const std::string clip_bytes = ReadFileBytes(clip);
    for (const Case& c : cases) {
        const RunResult run = RunOrvane(c.args);
        EXPECT_EQ(run.status, c.status) << c.args[0] << " " << c.args.back() << ": " << run.stderr_text;
        EXPECT_EQ(Lines(WithoutDetectionLine(run.stderr_text)), 1) << run.stderr_text;
        EXPECT_TRUE(EveryLineIsOrvanes(run.stderr_text)) << run.stderr_text;
        EXPECT_NE(run.stderr_text.find(c.named), std::string::npos) << run.stderr_text;
        EXPECT_NE(run.stderr_text.find(c.cause), std::string::npos) << run.stderr_text;
        std::vector<std::string> after = dir.Entries();
        std::sort(after.begin(), after.end());
        EXPECT_EQ(after, before) << "left behind after: " << run.stderr_text;
    }
    EXPECT_EQ(ReadFileBytes(clip), clip_bytes);
    EXPECT_EQ(ReadFileBytes(dir.Path("existing.mp4")), "keep me");
}

// The filter counts rows and columns in 16 bits: a wider picture is refused when it is opened,
// in one line, with nothing written.
TEST(OrvaneFiles, PictureWiderThanTheFilterTakesIsRefused) {
    ScratchDir dir;
    // One column more than 32767, the largest signed 16-bit value. Two rows keep the picture under
    // 200 KB.
    constexpr int kWidth = 32768, kHeight = 2;
    const std::vector<uint8_t> wide(static_cast<size_t>(kWidth) * kHeight * 3, 40);
    WritePng(dir.Path("wide.png"), "wide.png", wide.data(), kWidth * 3, kWidth, kHeight);
    const RunResult run = RunOrvane({dir.Path("wide.png"), "-o", dir.Path("out.png")});
    EXPECT_EQ(run.status, 1) << run.stderr_text;
    EXPECT_EQ(Lines(WithoutDetectionLine(run.stderr_text)), 1) << run.stderr_text;
    EXPECT_NE(run.stderr_text.find("32767"), std::string::npos) << run.stderr_text;
    EXPECT_FALSE(std::filesystem::exists(dir.Path("out.png")));
    // The one entry is the input itself, so no partial file remains either.
    EXPECT_EQ(dir.Entries().size(), 1u) << "left behind: " << run.stderr_text;
}

// Starts a long run into `out` and waits until its temporary file exists, so that what
// happens next lands mid-run. Returns the process id, or -1.
int StartLongRun(const ScratchDir& dir, const std::string& in, const std::string& out) {
    // The slowest preset keeps the encoder busy long enough for the caller to act while the
    // partial file is still there.
    const int pid = StartOrvane({in, "-o", out, "-q", "--preset", "placebo"});
    // Looks up to 400 times with 10 ms pauses, so it gives up after about 4 seconds. If the start
    // failed, the loop is skipped and -1 is returned.
    for (int i = 0; i < 400 && pid > 0; ++i) {
        for (const std::string& name : dir.Entries())
            if (name.find(".orvane-") != std::string::npos) return pid;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}

TEST(OrvaneFiles, InterruptRemovesThePartialOutput) {
    ScratchDir dir;
    const std::string in = dir.Path("in.mp4");
    WriteSampleClip(in, true, kW, kH, 30);
    // Ctrl-C, kill, a closed terminal, a closed pipe. Windows has only the first: wine hands SIGINT
    // to orvane.exe as the console's Ctrl-C; a Windows process is ended otherwise by
    // TerminateProcess, which runs nothing of it (the next run removes what it left, below).
    const std::vector<int> signals =
        TestingWindowsBuild() ? std::vector<int>{SIGINT} : std::vector<int>{SIGINT, SIGTERM, SIGHUP, SIGPIPE};
    for (const int signal_number : signals) {
        SCOPED_TRACE(strsignal(signal_number));
        const int pid = StartLongRun(dir, in, dir.Path("out.mp4"));
        ASSERT_GT(pid, 0);
        ::kill(pid, signal_number);
        EXPECT_EQ(WaitForExit(pid), 128 + signal_number);
        EXPECT_EQ(dir.Entries(), std::vector<std::string>{"in.mp4"});
    }
}

// A run killed outright leaves its partial file; the next run into the folder removes it and
// says so, and leaves alone the partial files of live runs and of other hosts.
TEST(OrvaneFiles, NextRunRemovesThePartialFileOfAKilledRun) {
    ScratchDir dir;
    const std::string in = dir.Path("in.mp4");
    WriteSampleClip(in, true, kW, kH, 30);
    const int pid = StartLongRun(dir, in, dir.Path("out.mp4"));
    ASSERT_GT(pid, 0);
    ::kill(pid, SIGKILL);
    EXPECT_EQ(WaitForExit(pid), 128 + SIGKILL);
    std::string left;
    for (const std::string& name : dir.Entries())
        if (name.find(".orvane-") != std::string::npos) left = name;
    ASSERT_NE(left, "") << "SIGKILL cannot be caught: the partial file stays until the next run";
    TempNameParts parts;
    ASSERT_TRUE(ParseTempName(left, &parts));
    // orvane.exe's name carries its Windows process id, which wine numbers apart from Linux's; a
    // live Windows process is then the one of the run itself.
    const bool windows = TestingWindowsBuild();
    if (!windows) {
        EXPECT_EQ(parts.pid, pid);
    }

    const std::string other_host = ".x.mp4.orvane-elsewhere.example-" + std::to_string(parts.pid) + "-abc123.mp4";
    const std::string live = ".y.mp4.orvane-" + parts.host + "-" + std::to_string(::getpid()) + "-abc123.mp4";
    const std::string not_ours = ".z.mp4.orvane-" + parts.host + "-" + std::to_string(parts.pid) + "-ab.mp4";
    for (const std::string& name : {other_host, not_ours}) WriteFileBytes(dir.Path(name), "partial");
    if (!windows) WriteFileBytes(dir.Path(live), "partial");

    const RunResult run = RunOrvane({in, "--preview", dir.Path("p.png"), "--quiet"});
    ASSERT_EQ(run.status, 0) << run.stderr_text;
    EXPECT_EQ(Lines(run.stderr_text), 1) << run.stderr_text;
    EXPECT_NE(run.stderr_text.find(left), std::string::npos) << run.stderr_text;
    std::vector<std::string> after = dir.Entries();
    std::sort(after.begin(), after.end());
    std::vector<std::string> expected = {other_host, not_ours, "in.mp4", "p.png"};
    if (!windows) expected.push_back(live);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(after, expected);
}

TEST(OrvaneFiles, TempNamesAreReadBack) {
    struct Case {
        const char* name;
        bool ours;
        const char* host;
        long pid;
    };
    // An accepted name starts with a dot and has, after the marker, a host, a positive process id
    // and six letters or digits, with an optional extension. The host a-b.example.org contains
    // hyphens itself, so the id and the last part cannot be found by splitting at the first
    // hyphen. The rejected names break one rule each: a short or odd last part, a bad or zero id,
    // no host, no leading dot, no marker.
    const Case cases[] = {
        {".out.mp4.orvane-box-12-aB3dE9.mp4", true, "box", 12},
        {".out.orvane-a-b.example.org-7-zzzzzz", true, "a-b.example.org", 7},
        {".c.png.orvane-host-1-000000.png", true, "host", 1},
        {".out.mp4.orvane-box-12-aB3d.mp4", false, "", 0},
        {".out.mp4.orvane-box-x2-aB3dE9.mp4", false, "", 0},
        {".out.mp4.orvane--12-aB3dE9.mp4", false, "", 0},
        {"out.mp4.orvane-box-12-aB3dE9.mp4", false, "", 0},
        {".out.mp4.orvane-box-0-aB3dE9.mp4", false, "", 0},
        {".out.mp4.orvane-box-12-aB_dE9.mp4", false, "", 0},
        {".out.mp4", false, "", 0},
    };
    for (const Case& c : cases) {
        TempNameParts parts;
        EXPECT_EQ(ParseTempName(c.name, &parts), c.ours) << c.name;
        // Host and id are compared only for accepted names; the values in the other rows are
        // fillers.
        if (c.ours) {
            EXPECT_EQ(parts.host, c.host) << c.name;
            EXPECT_EQ(parts.pid, c.pid) << c.name;
        }
    }
}

// The preview or the contact sheet and the output named two ways for one file, existing or not:
// refused before anything is written.
TEST(OrvaneFiles, ReportOrPreviewThatIsTheOutputUnderAnotherNameIsRefused) {
    ScratchDir dir;
    const std::string in = dir.Path("in.mp4");
    WriteSampleClip(in, true, kW, kH, 3);
    std::filesystem::create_directory(dir.Path("sub"));
    // A link inside the folder that points back to the folder, so link/c.png and c.png are one
    // file although the paths share no spelling.
    ASSERT_EQ(::symlink(dir.path.c_str(), dir.Path("link").c_str()), 0);
    // A dot segment, a step into a real subfolder and back, and a symbolic link. Comparing the
    // path strings would miss all three.
    const std::vector<std::pair<std::string, std::string>> spellings = {
        {dir.Path("./c.png"), dir.Path("c.png")},
        {dir.Path("sub/../c.png"), dir.Path("c.png")},
        {dir.Path("link/c.png"), dir.Path("c.png")},
    };
    // The preview against the output, and the leak check's contact sheet against the output.
    for (const bool exists : {false, true}) {
        // In the first round c.png does not exist, so the match has to be found without opening
        // it. In the second it exists, and its content shows whether anything was written before
        // the refusal.
        if (exists) WriteFileBytes(dir.Path("c.png"), "keep me");
        for (const auto& [second, output] : spellings) {
            for (const std::string flag : {"--preview", "--sheet"}) {
                SCOPED_TRACE(flag + " " + second + (exists ? " (existing)" : ""));
                // -y is given so that an existing file cannot be the reason for the refusal.
                std::vector<std::string> args = {in, flag, second, "-o", output, "-y"};
                // The contact sheet belongs to the leak check, so --sheet is paired with --check.
                if (flag == "--sheet") args.push_back("--check");
                const RunResult run = RunOrvane(args);
                EXPECT_EQ(run.status, 2) << run.stderr_text;
                EXPECT_NE(run.stderr_text.find(flag == "--sheet" ? "is also another output" : "is also the output"),
                          std::string::npos)
                    << run.stderr_text;
                if (exists) {
                    EXPECT_EQ(ReadFileBytes(dir.Path("c.png")), "keep me");
                } else {
                    EXPECT_FALSE(std::filesystem::exists(dir.Path("c.png")));
                }
            }
        }
    }
}

// Every line the command writes to stderr is marked as its own: the detection it took, the
// summary, warnings, and the lines of FFmpeg's libraries when they are asked for.
TEST(OrvaneFiles, EveryStderrLineStartsWithTheCommandsName) {
    ScratchDir dir;
    const std::string in = dir.Path("in.mp4");
    WriteSampleClip(in, true, kW, kH, 3);
    const std::string out = dir.Path("out.mp4");
    const std::vector<std::vector<std::string>> runs = {
        {in, "-o", out, "-y"},
        {in, "-o", out, "-y", "-v"},
        {in, "-o", out, "-y", "-loglevel", "debug"},
        {in, "-o", dir.Path("out.mkv"), "-y", "--check"},
        {in, "--preview", dir.Path("p.png"), "-y", "--name-x", "99999"},
    };
    for (const auto& args : runs) {
        const RunResult run = RunOrvane(args);
        SCOPED_TRACE(args.back() + ": " + run.stderr_text);
        EXPECT_LE(run.status, 3);
        EXPECT_GE(Lines(run.stderr_text), 1);
        EXPECT_TRUE(EveryLineIsOrvanes(run.stderr_text));
    }
    // The libraries' lines are there with -v, in the same form.
    const RunResult verbose = RunOrvane({in, "-o", out, "-y", "-loglevel", "debug"});
    EXPECT_NE(verbose.stderr_text.find("orvane: [mov,mp4"), std::string::npos) << verbose.stderr_text;
}

// -y replaces only what this user could write into, as ffmpeg -y does, and finds that out before
// encoding; a file it does replace keeps its permissions.
TEST(OrvaneFiles, OverwriteRefusesWhatTheUserMayNotReplace) {
    SKIP_UNDER_WINDOWS(
        "users, modes and sticky folders are Linux's; wine runs as the one user who owns its prefix. The "
        "read-only attribute is tested in WindowsBuild.TargetsWindowsKeepsFromBeingReplacedAreRefusedWithOneLine");
    ScratchDir dir;
    ::chmod(dir.path.c_str(), 0777);
    const std::string in = dir.Path("in.mp4");
    WriteSampleClip(in, true, kW, kH, 3);
    ::chmod(in.c_str(), 0644);
    // As root the test plays an ordinary user, whom root's files refuse.
    const bool root = ::geteuid() == 0;
    const unsigned user = root ? 65534 : ::geteuid();
    auto run_as_user = [&](const std::vector<std::string>& args) {
        return root ? RunOrvaneAs(user, args) : RunOrvane(args);
    };

    struct Case {
        const char* name;
        mode_t folder_mode;
        mode_t file_mode;
        bool owned_by_user;
        const char* cause;  // empty: replaced
    };
    const Case cases[] = {
        {"read-only", 0777, 0444, true, "Permission denied"},
        {"another user's, read-only", 0777, 0444, false, "Permission denied"},
        {"another user's in a sticky folder", 01777, 0666, false, "Operation not permitted"},
        {"writable", 0777, 0640, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.owned_by_user && !root) continue;  // only root can make another user's file
        const std::string out = dir.Path("out.mp4");
        std::filesystem::remove(out);
        WriteFileBytes(out, "keep me");
        ::chmod(dir.path.c_str(), c.folder_mode);
        if (c.owned_by_user && root) {
            ASSERT_EQ(::chown(out.c_str(), user, user), 0);
        }
        ::chmod(out.c_str(), c.file_mode);
        const RunResult run = run_as_user({in, "-o", out, "-y", "-q"});
        struct stat st {};
        ASSERT_EQ(::stat(out.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.file_mode);
        if (*c.cause) {
            EXPECT_EQ(run.status, 1) << run.stderr_text;
            EXPECT_EQ(Lines(run.stderr_text), 1) << run.stderr_text;
            EXPECT_NE(run.stderr_text.find(c.cause), std::string::npos) << run.stderr_text;
            EXPECT_EQ(ReadFileBytes(out), "keep me");
        } else {
            EXPECT_EQ(run.status, 0) << run.stderr_text;
            EXPECT_NE(ReadFileBytes(out), "keep me");
        }
        std::vector<std::string> entries = dir.Entries();
        std::sort(entries.begin(), entries.end());
        EXPECT_EQ(entries, (std::vector<std::string>{"in.mp4", "out.mp4"}));
    }
    ::chmod(dir.path.c_str(), 0700);
}

}  // namespace
